// The toolkit's standard binary encoding of channel values, method calls
// and reply envelopes.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "uiengine/encodable_value.h"

namespace uie {

using ByteBuffer = std::vector<uint8_t>;

class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

// One decoded reply: success with a value, an error, or not-implemented
// (the empty reply).
struct MethodReply {
  enum class Kind { kSuccess, kError, kNotImplemented };
  Kind kind = Kind::kNotImplemented;
  EncodableValue value;  // success value, or error details
  std::string code;
  std::string message;
};

class StandardMessageCodec {
 public:
  static constexpr int kMaxDepth = 64;

  static ByteBuffer Encode(const EncodableValue& value);
  // Throws CodecError on malformed or trailing input.
  static EncodableValue Decode(const uint8_t* data, size_t size);
  static EncodableValue Decode(const ByteBuffer& bytes) { return Decode(bytes.data(), bytes.size()); }
};

class StandardMethodCodec {
 public:
  static ByteBuffer EncodeMethodCall(const MethodCall& call);
  static MethodCall DecodeMethodCall(const uint8_t* data, size_t size);
  static ByteBuffer EncodeSuccessEnvelope(const EncodableValue& value);
  static ByteBuffer EncodeErrorEnvelope(const std::string& code, const std::string& message,
                                        const EncodableValue& details);
  // An empty buffer decodes as not-implemented.
  static MethodReply DecodeEnvelope(const uint8_t* data, size_t size);
};

}  // namespace uie
