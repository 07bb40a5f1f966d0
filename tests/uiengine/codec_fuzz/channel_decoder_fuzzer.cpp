// libFuzzer entry: any bytes either decode, as a call and as a reply
// envelope, into values that encode and decode again to the same bytes, or
// are refused with a CodecError. Nothing else may escape, and memory stays
// in proportion to the input.
#include <cstdint>
#include <cstdlib>

#include "uiengine/standard_codec.h"

namespace {

using uie::ByteBuffer;
using uie::CodecError;
using uie::StandardMethodCodec;

// Compared as bytes: a NaN is not equal to itself as a value.
void ExpectStable(const ByteBuffer& encoded, ByteBuffer (*again)(const ByteBuffer&)) {
  if (again(encoded) != encoded) std::abort();
}

ByteBuffer CallAgain(const ByteBuffer& bytes) {
  return StandardMethodCodec::EncodeMethodCall(
      StandardMethodCodec::DecodeMethodCall(bytes.data(), bytes.size()));
}

ByteBuffer ReplyAgain(const ByteBuffer& bytes) {
  const auto reply = StandardMethodCodec::DecodeEnvelope(bytes.data(), bytes.size());
  if (reply.kind == uie::MethodReply::Kind::kSuccess)
    return StandardMethodCodec::EncodeSuccessEnvelope(reply.value);
  if (reply.kind == uie::MethodReply::Kind::kError)
    return StandardMethodCodec::EncodeErrorEnvelope(reply.code, reply.message, reply.value);
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteBuffer input(data, data + size);
  try {
    ExpectStable(CallAgain(input), CallAgain);
  } catch (const CodecError&) {
  }
  try {
    ExpectStable(ReplyAgain(input), ReplyAgain);
  } catch (const CodecError&) {
  }
  return 0;
}
