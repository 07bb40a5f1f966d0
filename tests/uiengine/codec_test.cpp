/*
 * Encodes values with StandardMessageCodec and decodes them again, checking that the alternative
 * and value survive, that maps keep insertion order, that a double is padded to an 8-byte boundary
 * of the whole message and that malformed or oversized byte strings throw CodecError. Other tests
 * cover EncodableMap lookups, which match on both key value and alternative, and the call and
 * reply envelopes of StandardMethodCodec. DeepList and ListHeaderBomb build hostile inputs, and
 * each parameterized suite names its cases by their name field.
 */
#include <gtest/gtest.h>

#include <limits>

#include "uiengine/standard_codec.h"

namespace uie {
namespace {

EncodableValue RoundTrip(const EncodableValue& value) {
  return StandardMessageCodec::Decode(StandardMessageCodec::Encode(value));
}

struct RoundTripCase {
  const char* name;
  EncodableValue value;
};

class CodecRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CodecRoundTrip, KeepsValueAndType) {
  const EncodableValue& value = GetParam().value;
  const EncodableValue decoded = RoundTrip(value);
  // The alternative is checked on its own so that a changed type, such as int64 7 coming back as
  // int32, shows up apart from a changed value.
  EXPECT_EQ(decoded.index(), value.index());
  EXPECT_TRUE(static_cast<const EncodableVariant&>(decoded) ==
              static_cast<const EncodableVariant&>(value));
}

// map_order mixes string and int32 keys that are out of sorted order, and list mixes int32, int64,
// text, a double and null in one list.
INSTANTIATE_TEST_SUITE_P(
    Values, CodecRoundTrip,
    ::testing::Values(
        RoundTripCase{"null", EncodableValue()}, RoundTripCase{"true", EncodableValue(true)},
        RoundTripCase{"false", EncodableValue(false)},
        RoundTripCase{"int32_max", EncodableValue(std::numeric_limits<int32_t>::max())},
        RoundTripCase{"int32_min", EncodableValue(std::numeric_limits<int32_t>::min())},
        // A small number sent as 64 bits stays 64 bits.
        RoundTripCase{"int64_small", EncodableValue(int64_t{7})},
        RoundTripCase{"int64_max", EncodableValue(std::numeric_limits<int64_t>::max())},
        RoundTripCase{"double", EncodableValue(3.25)},
        RoundTripCase{"empty_string", EncodableValue("")},
        RoundTripCase{"utf8", EncodableValue("Ты подключен")},
        RoundTripCase{"long_string", EncodableValue(std::string(70000, 'x'))},
        RoundTripCase{"medium_string", EncodableValue(std::string(300, 'y'))},
        RoundTripCase{"list", EncodableValue(EncodableList{1, int64_t{2}, "three", 4.5, EncodableValue()})},
        RoundTripCase{"map_order", EncodableValue(EncodableMap{{"z", 1}, {"a", 2}, {int32_t{5}, "five"}})},
        RoundTripCase{"nested", EncodableValue(EncodableMap{
                                    {"list", EncodableList{EncodableMap{{"k", EncodableList{}}}}}})}),
    [](const auto& info) { return std::string(info.param.name); });

// Sorted by key, the order would begin with a, so only a decoder that keeps insertion order yields
// config, remark, a.
TEST(Codec, MapKeepsInsertionOrder) {
  const EncodableValue decoded = RoundTrip(EncodableMap{{"config", "{}"}, {"remark", "r"}, {"a", 1}});
  const auto& map = std::get<EncodableMap>(decoded);
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(std::get<std::string>(key));
  EXPECT_EQ(keys, (std::vector<std::string>{"config", "remark", "a"}));
}

TEST(Codec, DoubleIsAlignedWithinTheWholeMessage) {
  // type byte of the list, its size, then the double's type byte: 3 bytes,
  // so 5 bytes of padding come before the 8 bytes of the number.
  const ByteBuffer bytes = StandardMessageCodec::Encode(EncodableList{1.0});
  // 3 header bytes plus 5 padding plus 8 for the double make 16, so one padding byte too many or
  // too few changes the size.
  ASSERT_EQ(bytes.size(), 16u);
  EXPECT_EQ(bytes[2], 6);
  for (size_t i = 3; i < 8; ++i) EXPECT_EQ(bytes[i], 0);
}

TEST(Codec, InvalidUtf8IsKeptAsBytes) {
  const std::string cut = std::string("\xD0\x9F\xD1", 3);  // a character split in two
  // The three bytes must come back unchanged, neither rejected nor replaced.
  EXPECT_EQ(std::get<std::string>(RoundTrip(cut)), cut);
}

struct MalformedCase {
  const char* name;
  ByteBuffer bytes;
};

class CodecMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(CodecMalformed, IsRejected) {
  const ByteBuffer& bytes = GetParam().bytes;
  EXPECT_THROW(StandardMessageCodec::Decode(bytes.data(), bytes.size()), CodecError);
}

// Builds depth list headers, each declaring one element, closed by a lone 0 byte, the whole value
// that trailing_bytes repeats. DeepList(200) is 401 bytes.
ByteBuffer DeepList(int depth) {
  ByteBuffer bytes;
  for (int i = 0; i < depth; ++i) {
    bytes.push_back(12);
    bytes.push_back(1);
  }
  bytes.push_back(0);
  return bytes;
}

// Nested list headers, each declaring as many elements as bytes follow it:
// each count alone fits, all of them together do not.
ByteBuffer ListHeaderBomb(size_t size) {
  ByteBuffer bytes;
  // For size 1<<20 = 1048576, the first header declares 1048570 elements and the next 1048564, six
  // fewer each time. 174762 headers fill 1048572 bytes, and resize pads the last 4 with zeros.
  while (bytes.size() + 6 <= size) {
    const uint32_t count = static_cast<uint32_t>(size - bytes.size() - 6);
    // Each header takes six bytes: 12, 255, then the count in four bytes, lowest byte first.
    bytes.insert(bytes.end(), {12, 255, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                               static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)});
  }
  bytes.resize(size, 0);
  return bytes;
}

// huge_list_count declares 0x7fffffff = 2147483647 elements with nothing after them,
// string_past_end claims 5 bytes where 2 follow, and double_padding_cut ends inside the padding
// before a double.
INSTANTIATE_TEST_SUITE_P(
    Inputs, CodecMalformed,
    ::testing::Values(MalformedCase{"empty", {}}, MalformedCase{"unknown_type", {0x63}},
                      MalformedCase{"typed_data_list", {8, 0}},
                      MalformedCase{"short_int32", {3, 1, 2}},
                      MalformedCase{"short_int64", {4, 1, 2, 3, 4, 5, 6, 7}},
                      MalformedCase{"string_past_end", {7, 5, 'a', 'b'}},
                      MalformedCase{"size_prefix_cut", {7, 254, 1}},
                      MalformedCase{"huge_list_count", {12, 255, 0xff, 0xff, 0xff, 0x7f}},
                      MalformedCase{"map_missing_value", {13, 1, 0}},
                      MalformedCase{"trailing_bytes", {0, 0}},
                      MalformedCase{"double_padding_cut", {12, 1, 6, 0}},
                      MalformedCase{"too_deep", DeepList(200)},
                      MalformedCase{"list_header_bomb", ListHeaderBomb(1 << 20)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Codec, CountsThatFillTheMessageExactlyAreAccepted) {
  // Every element one byte: the inner list's two elements and the outer
  // list's last one take exactly the bytes left.
  const EncodableValue value(EncodableList{EncodableList{EncodableValue(), EncodableValue()}, true});
  // Counts exactly equal to the bytes that remain must still decode, while the larger counts in
  // the malformed cases throw.
  EXPECT_EQ(RoundTrip(value), value);
}

TEST(Codec, WideMapKeepsOrderAndLookups) {
  EncodableMap map;
  constexpr int kKeys = 60000;
  for (int i = 0; i < kKeys; ++i) map.emplace("key" + std::to_string(i), i);
  const EncodableValue decoded = RoundTrip(EncodableValue(map));
  const auto& wide = std::get<EncodableMap>(decoded);
  ASSERT_EQ(wide.size(), static_cast<size_t>(kKeys));
  int expected = 0;
  for (const auto& [key, value] : wide) {
    ASSERT_EQ(key, EncodableValue("key" + std::to_string(expected)));
    ASSERT_EQ(value, EncodableValue(expected));
    ++expected;
  }
  // find returns a pointer to the value: the last key inserted is found, and key60000, which was
  // never inserted, yields nullptr.
  EXPECT_EQ(*wide.find(EncodableValue("key59999")), EncodableValue(59999));
  EXPECT_EQ(wide.find(EncodableValue("key60000")), nullptr);
}

TEST(EncodableMapKeys, MatchByValueAndAlternative) {
  EncodableMap map{{"a", 1}, {int32_t{1}, "int32"}, {int64_t{1}, "int64"}, {0.0, "zero"},
                   {EncodableList{1, "x"}, "list"}, {EncodableMap{{"k", 1}}, "map"}};
  // A key that is already there keeps its first value and its place.
  map.emplace("a", 2);
  // -0.0 equals 0.0 as a double, so this assigns to the existing 0.0 key. The size stays 6, and
  // the later lookup of 0.0 sees the new value.
  map[-0.0] = "negative zero";
  EXPECT_EQ(map.size(), 6u);
  EXPECT_EQ(*map.find("a"), EncodableValue(1));
  // int32 1 and int64 1 are separate keys: a lookup matches only when both alternative and value
  // match.
  EXPECT_EQ(*map.find(int32_t{1}), EncodableValue("int32"));
  EXPECT_EQ(*map.find(int64_t{1}), EncodableValue("int64"));
  EXPECT_EQ(*map.find(0.0), EncodableValue("negative zero"));
  EXPECT_EQ(*map.find(EncodableList{1, "x"}), EncodableValue("list"));
  EXPECT_EQ(*map.find(EncodableMap{{"k", 1}}), EncodableValue("map"));
  // Lists match element by element in order, so the reversed list is not found. true is not found
  // although an int32 1 key exists.
  EXPECT_EQ(map.find(EncodableList{"x", 1}), nullptr);
  EXPECT_EQ(map.find(true), nullptr);
  EXPECT_EQ(map.begin()->first, EncodableValue("a"));
  // A copy answers lookups of its own.
  const EncodableMap copy = map;
  EXPECT_EQ(*copy.find(int64_t{1}), EncodableValue("int64"));
  EXPECT_EQ(copy, map);
}

// Two keys are added per round, 200 in all, and every key so far is checked after each round, so
// lookups are tested at each size the map passes through.
TEST(EncodableMapKeys, LookupsHoldWhileTheMapGrowsFromWalkedToIndexed) {
  EncodableMap map;
  constexpr int kKeys = 100;
  for (int i = 0; i < kKeys; ++i) {
    // Keys of two alternatives that hash apart, inserted both ways.
    map.emplace("k" + std::to_string(i), i);
    map[int64_t{i}] = -i;
    map.emplace("k0", 1000);  // already there: neither moves nor changes
    ASSERT_EQ(map.size(), static_cast<size_t>(2 * (i + 1)));
    for (int j = 0; j <= i; ++j) {
      ASSERT_EQ(*map.find("k" + std::to_string(j)), EncodableValue(j)) << i << " " << j;
      ASSERT_EQ(*map.find(int64_t{j}), EncodableValue(-j)) << i << " " << j;
    }
    ASSERT_EQ(map.find("k" + std::to_string(i + 1)), nullptr);
    // The keys are int64, so int32 i, though equal in value, must not be found.
    ASSERT_EQ(map.find(int32_t{i}), nullptr);
  }
  EXPECT_EQ(map.begin()->first, EncodableValue("k0"));
  EXPECT_EQ(map.begin()->second, EncodableValue(0));
  EncodableMap reserved;
  // A map that was reserved before its first insert must still tell int32 7 from int64 7.
  reserved.reserve(50);
  reserved[int32_t{7}] = "seven";
  EXPECT_EQ(*reserved.find(int32_t{7}), EncodableValue("seven"));
  EXPECT_EQ(reserved.find(int64_t{7}), nullptr);
}

TEST(MethodCodec, CallRoundTrip) {
  const MethodCall call{"startV2Ray", EncodableMap{{"config", "{}"}, {"remark", "r"}}};
  const ByteBuffer bytes = StandardMethodCodec::EncodeMethodCall(call);
  const MethodCall decoded = StandardMethodCodec::DecodeMethodCall(bytes.data(), bytes.size());
  EXPECT_EQ(decoded.method, "startV2Ray");
  EXPECT_EQ(*decoded.arguments.Find("remark"), EncodableValue("r"));
}

TEST(MethodCodec, CallWithoutStringNameIsRejected) {
  const ByteBuffer bytes = StandardMessageCodec::Encode(EncodableValue(5));
  EXPECT_THROW(StandardMethodCodec::DecodeMethodCall(bytes.data(), bytes.size()), CodecError);
}

TEST(MethodCodec, Envelopes) {
  const ByteBuffer success = StandardMethodCodec::EncodeSuccessEnvelope(int64_t{42});
  MethodReply reply = StandardMethodCodec::DecodeEnvelope(success.data(), success.size());
  EXPECT_EQ(reply.kind, MethodReply::Kind::kSuccess);
  EXPECT_EQ(reply.value, EncodableValue(int64_t{42}));

  const ByteBuffer error =
      StandardMethodCodec::EncodeErrorEnvelope("no_admin", "needs rights", EncodableList{1});
  reply = StandardMethodCodec::DecodeEnvelope(error.data(), error.size());
  EXPECT_EQ(reply.kind, MethodReply::Kind::kError);
  EXPECT_EQ(reply.code, "no_admin");
  EXPECT_EQ(reply.message, "needs rights");
  EXPECT_EQ(reply.value, EncodableValue(EncodableList{1}));

  const ByteBuffer no_message = StandardMethodCodec::EncodeErrorEnvelope("x", "", {});
  EXPECT_EQ(StandardMethodCodec::DecodeEnvelope(no_message.data(), no_message.size()).message, "");

  // An empty reply decodes as not implemented rather than throwing, while the single byte 7 throws
  // CodecError.
  EXPECT_EQ(StandardMethodCodec::DecodeEnvelope(nullptr, 0).kind,
            MethodReply::Kind::kNotImplemented);
  const ByteBuffer bad{7};
  EXPECT_THROW(StandardMethodCodec::DecodeEnvelope(bad.data(), bad.size()), CodecError);
}

TEST(EncodableValue, LiteralIsTextNotBool) {
  // A const char* converts to bool by a standard conversion, which could win over the user-defined
  // conversion to std::string. The value must hold the string.
  EXPECT_TRUE(std::holds_alternative<std::string>(EncodableValue("x")));
}

}  // namespace
}  // namespace uie
