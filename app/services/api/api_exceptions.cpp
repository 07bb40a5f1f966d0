/*
 * Builds the exceptions for backend failures, each with a what() text that names its kind and key
 * fields, and parses error bodies into ApiException. fromResponse takes the backend's "message"
 * only from a JSON object whose known fields have the expected types. Any other body becomes a
 * whole-body exception with bodyAsMessage set, which describeApiError then hides from the user.
 */
#include "app/services/api/api_exceptions.h"

#include <nlohmann/json.hpp>

namespace qel {

ApiException::ApiException(int statusCode, std::string message, std::optional<std::string> reason)
    : std::runtime_error("ApiException(" + std::to_string(statusCode) + "): " + message),
      statusCode(statusCode),
      message(std::move(message)),
      reason(std::move(reason)) {}

namespace {

ApiException wholeBody(int statusCode, const std::string& body,
                       std::optional<std::string> reason = std::nullopt) {
  // The flag marks the message as raw body text, so it can be logged but is never shown.
  ApiException error(statusCode, body, std::move(reason));
  error.bodyAsMessage = true;
  return error;
}

}  // namespace

ApiException ApiException::fromResponse(int statusCode, const std::string& body) {
  // With exceptions off, invalid JSON parses to a discarded value, which is not an object, so bad
  // text takes the whole-body path instead of throwing.
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return wholeBody(statusCode, body);
  const auto textOrAbsent = [&](const char* key) {
    // A key passes when it is missing, null or a string. For example, {"message": 5} fails, and
    // the whole body becomes the message.
    return !json.contains(key) || json[key].is_null() || json[key].is_string();
  };
  const bool metadataOk = !json.contains("metadata") || json["metadata"].is_null() ||
                          json["metadata"].is_object();
  if (!textOrAbsent("message") || !textOrAbsent("code") || !textOrAbsent("reason") || !metadataOk)
    return wholeBody(statusCode, body);
  const auto text = [&](const char* key) -> std::optional<std::string> {
    if (!json.contains(key) || json[key].is_null()) return std::nullopt;
    return json[key].get<std::string>();
  };
  const std::optional<std::string> message = text("message");
  // An object without a message, e.g. {"reason":"x"}, still uses the whole body as the message but
  // keeps reason "x".
  if (!message) return wholeBody(statusCode, body, text("reason"));
  return ApiException(statusCode, *message, text("reason"));
}

AuthException::AuthException(std::string message)
    : std::runtime_error("AuthException: " + message), message(std::move(message)) {}

NoInternetException::NoInternetException() : std::runtime_error("NoInternetException") {}

MirrorsExhaustedException::MirrorsExhaustedException(bool whitelistMode)
    : std::runtime_error(std::string("MirrorsExhaustedException(whitelistMode: ") +
                         (whitelistMode ? "true" : "false") + ")"),
      whitelistMode(whitelistMode) {}

}  // namespace qel
