/*
 * Turns an HttpResponse into JSON. The shared readJson rejects a non-2xx status with ApiException,
 * maps an empty body to the caller's empty value and parses the rest. The object and array readers
 * then check the kind of the result.
 */
#include "app/services/api/reply_reader.h"

#include "app/services/api/api_exceptions.h"

namespace qel {
namespace {

Json readJson(const HttpResponse& reply, Json empty) {
  const std::string text = reply.text().toStdString();
  // The body text goes into the ApiException, so a failing status is reported with what the
  // backend said.
  if (reply.status < 200 || reply.status > 299) throw ApiException::fromResponse(reply.status, text);
  if (text.empty()) return empty;
  return Json::parse(text);
}

}  // namespace

Json readJsonObject(const HttpResponse& reply) {
  Json json = readJson(reply, Json::object());
  if (!json.is_object()) throw ReplyTypeError("reply is not a JSON object");
  return json;
}

Json readJsonArray(const HttpResponse& reply) {
  Json json = readJson(reply, Json::array());
  if (!json.is_array()) throw ReplyTypeError("reply is not a JSON array");
  return json;
}

std::string jsonText(const Json& body) { return body.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<std::string> textAt(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace qel
