#include "uiengine/standard_codec.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace uie {
namespace {

enum Type : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kList = 12,
  kMap = 13,
};

// A declared count is only an upper bound until its elements arrive: each
// takes one byte on the wire but a whole value in memory, so reserving it
// all up front would let a message of n bytes claim n values' worth.
constexpr size_t kMaxReservedElements = 4096;

// Writes values in the standard encoding. Without a buffer it only counts
// the bytes, so that an encoding can reserve its whole size first and
// then copy every part in one piece.
class Writer {
 public:
  explicit Writer(ByteBuffer* out) : out_(out) {}

  size_t size() const { return size_; }

  void Byte(uint8_t value) {
    if (out_ != nullptr) out_->push_back(value);
    ++size_;
  }

  void Bytes(const void* data, size_t count) {
    if (out_ != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      out_->insert(out_->end(), bytes, bytes + count);
    }
    size_ += count;
  }

  template <typename T>
  void Raw(T value) {
    Bytes(&value, sizeof(T));  // the platforms we build for are little-endian
  }

  void Size(size_t size) {
    if (size < 254) {
      Byte(static_cast<uint8_t>(size));
    } else if (size <= 0xffff) {
      Byte(254);
      Raw<uint16_t>(static_cast<uint16_t>(size));
    } else {
      Byte(255);
      Raw<uint32_t>(static_cast<uint32_t>(size));
    }
  }

  void Align(size_t alignment) {
    while (size_ % alignment != 0) Byte(0);
  }

  void Text(std::string_view text) {
    Byte(kString);
    Size(text.size());
    Bytes(text.data(), text.size());
  }

  void Value(const EncodableValue& value) {
    if (value.IsNull()) {
      Byte(kNull);
    } else if (const auto* flag = value.get_if<bool>()) {
      Byte(*flag ? kTrue : kFalse);
    } else if (const auto* small = value.get_if<int32_t>()) {
      Byte(kInt32);
      Raw(*small);
    } else if (const auto* large = value.get_if<int64_t>()) {
      Byte(kInt64);
      Raw(*large);
    } else if (const auto* number = value.get_if<double>()) {
      Byte(kFloat64);
      Align(8);
      Raw(*number);
    } else if (const auto* text = value.get_if<std::string>()) {
      Text(*text);
    } else if (const auto* list = value.get_if<EncodableList>()) {
      Byte(kList);
      Size(list->size());
      for (const auto& element : *list) Value(element);
    } else if (const auto* map = value.get_if<EncodableMap>()) {
      Byte(kMap);
      Size(map->size());
      for (const auto& [key, element] : *map) {
        Value(key);
        Value(element);
      }
    }
  }

 private:
  ByteBuffer* out_;
  size_t size_ = 0;
};

// The bytes `write` produces on a writer, in a buffer of exactly their
// size.
template <typename Write>
ByteBuffer Encoded(const Write& write) {
  Writer counter(nullptr);
  write(counter);
  ByteBuffer out;
  out.reserve(counter.size());
  Writer writer(&out);
  write(writer);
  return out;
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool AtEnd() const { return position_ == size_; }

  uint8_t Byte() {
    Need(1);
    return data_[position_++];
  }

  template <typename T>
  T Raw() {
    Need(sizeof(T));
    T value;
    std::memcpy(&value, data_ + position_, sizeof(T));
    position_ += sizeof(T);
    return value;
  }

  size_t Size() {
    const uint8_t first = Byte();
    if (first < 254) return first;
    if (first == 254) return Raw<uint16_t>();
    return Raw<uint32_t>();
  }

  void Align(size_t alignment) {
    const size_t padding = (alignment - position_ % alignment) % alignment;
    Need(padding);
    position_ += padding;
  }

  EncodableValue Value(int depth) {
    if (depth > StandardMessageCodec::kMaxDepth) throw CodecError("nesting too deep");
    const uint8_t type = Byte();
    switch (type) {
      case kNull:
        return EncodableValue();
      case kTrue:
        return EncodableValue(true);
      case kFalse:
        return EncodableValue(false);
      case kInt32:
        return EncodableValue(Raw<int32_t>());
      case kInt64:
        return EncodableValue(Raw<int64_t>());
      case kFloat64:
        Align(8);
        return EncodableValue(Raw<double>());
      case kString: {
        const size_t size = Size();
        Need(size);
        // Bytes are kept as they are: invalid UTF-8 is not an error here.
        std::string text(reinterpret_cast<const char*>(data_ + position_), size);
        position_ += size;
        return EncodableValue(std::move(text));
      }
      case kList: {
        const size_t count = Size();
        Promise(count);  // every element takes at least one byte
        EncodableList list;
        list.reserve(std::min(count, kMaxReservedElements));
        for (size_t i = 0; i < count; ++i) {
          Keep(1);
          list.push_back(Value(depth + 1));
        }
        return EncodableValue(std::move(list));
      }
      case kMap: {
        const size_t count = Size();
        Promise(count * 2);
        EncodableMap map;
        map.reserve(std::min(count, kMaxReservedElements));
        for (size_t i = 0; i < count; ++i) {
          Keep(1);
          EncodableValue key = Value(depth + 1);
          Keep(1);
          EncodableValue element = Value(depth + 1);
          map.emplace(std::move(key), std::move(element));
        }
        return EncodableValue(std::move(map));
      }
      default:
        throw CodecError("unknown type " + std::to_string(type));
    }
  }

 private:
  void Need(size_t count) const {
    if (count > size_ - position_) throw CodecError("message truncated");
  }

  // The elements that open lists and maps still owe lie in the bytes left,
  // one byte at least each; a count that cannot fit beside them is a lie,
  // and believing it would reserve memory for elements that never come.
  void Promise(size_t bytes) {
    Need(owed_ + bytes);
    owed_ += bytes;
  }
  // One promised element is being read now.
  void Keep(size_t bytes) { owed_ -= bytes; }

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  size_t owed_ = 0;
};

std::string ReadText(Reader& reader, const char* what) {
  EncodableValue value = reader.Value(0);
  if (auto* text = value.get_if<std::string>()) return std::move(*text);
  if (value.IsNull()) return {};
  throw CodecError(std::string(what) + " is not a string");
}

}  // namespace

ByteBuffer StandardMessageCodec::Encode(const EncodableValue& value) {
  return Encoded([&](Writer& writer) { writer.Value(value); });
}

EncodableValue StandardMessageCodec::Decode(const uint8_t* data, size_t size) {
  Reader reader(data, size);
  EncodableValue value = reader.Value(0);
  if (!reader.AtEnd()) throw CodecError("trailing bytes");
  return value;
}

ByteBuffer StandardMethodCodec::EncodeMethodCall(const MethodCall& call) {
  return Encoded([&](Writer& writer) {
    writer.Text(call.method);
    writer.Value(call.arguments);
  });
}

MethodCall StandardMethodCodec::DecodeMethodCall(const uint8_t* data, size_t size) {
  Reader reader(data, size);
  EncodableValue name = reader.Value(0);
  auto* method = name.get_if<std::string>();
  if (method == nullptr) throw CodecError("method name is not a string");
  MethodCall call{std::move(*method), reader.Value(0)};
  if (!reader.AtEnd()) throw CodecError("trailing bytes");
  return call;
}

ByteBuffer StandardMethodCodec::EncodeSuccessEnvelope(const EncodableValue& value) {
  return Encoded([&](Writer& writer) {
    writer.Byte(0);
    writer.Value(value);
  });
}

ByteBuffer StandardMethodCodec::EncodeErrorEnvelope(const std::string& code,
                                                    const std::string& message,
                                                    const EncodableValue& details) {
  return Encoded([&](Writer& writer) {
    writer.Byte(1);
    writer.Text(code);
    if (message.empty())
      writer.Byte(kNull);
    else
      writer.Text(message);
    writer.Value(details);
  });
}

MethodReply StandardMethodCodec::DecodeEnvelope(const uint8_t* data, size_t size) {
  MethodReply reply;
  if (size == 0) return reply;
  Reader reader(data, size);
  const uint8_t flag = reader.Byte();
  if (flag == 0) {
    reply.kind = MethodReply::Kind::kSuccess;
    reply.value = reader.Value(0);
  } else if (flag == 1) {
    reply.kind = MethodReply::Kind::kError;
    reply.code = ReadText(reader, "error code");
    reply.message = ReadText(reader, "error message");
    reply.value = reader.Value(0);
  } else {
    throw CodecError("unknown envelope");
  }
  if (!reader.AtEnd()) throw CodecError("trailing bytes");
  return reply;
}

}  // namespace uie
