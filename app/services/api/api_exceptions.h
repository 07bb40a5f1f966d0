// The failures of backend calls that screens catch.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace qel {

// The backend answered with a status outside 200 to 299.
class ApiException : public std::runtime_error {
 public:
  ApiException(int statusCode, std::string message, std::optional<std::string> reason = std::nullopt);

  // Reads the backend's error body: "message" (else the whole body) and
  // "reason". A body that is not an object, or any of "message", "code",
  // "reason", "metadata" with another type, leaves the whole body as the
  // message and no reason.
  static ApiException fromResponse(int statusCode, const std::string& body);

  int statusCode;
  std::string message;
  std::optional<std::string> reason;
  // The message is the whole body, not the backend's "message" (a proxy's
  // HTML page, say): kept for the log, never shown to the user.
  bool bodyAsMessage = false;
};

// No token, or the backend no longer accepts the refresh token.
class AuthException : public std::runtime_error {
 public:
  explicit AuthException(std::string message);
  std::string message;
};

// A call failed and the machine has no network connection.
class NoInternetException : public std::runtime_error {
 public:
  NoInternetException();
};

// A call failed and no mirror answered its health check.
class MirrorsExhaustedException : public std::runtime_error {
 public:
  explicit MirrorsExhaustedException(bool whitelistMode);
  bool whitelistMode;
};

}  // namespace qel
