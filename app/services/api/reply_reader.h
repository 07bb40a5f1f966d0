// Reading a backend reply: a status outside 200 to 299 is an ApiException;
// otherwise the body is a JSON object (an empty body an empty one).
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

#include "app/services/net/http_client.h"

namespace qel {

using Json = nlohmann::ordered_json;

// A 2xx reply whose JSON is of the wrong kind.
class ReplyTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws ApiException, ReplyTypeError, or nlohmann's parse_error.
Json readJsonObject(const HttpResponse& reply);
// The same for replies that are a JSON array (an empty body an empty one).
Json readJsonArray(const HttpResponse& reply);

// A text member of an object, or none.
std::optional<std::string> textAt(const Json& object, const char* key);

// The compact JSON text of a request body.
std::string jsonText(const Json& body);

}  // namespace qel
