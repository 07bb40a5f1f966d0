#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "app/core/v2ray/url/link_uri.h"
#include "app/core/v2ray/url/text_codec.h"
#include "engine/utf8.h"

namespace qel {
namespace {

TEST(TextCodecTest, Base64BothAlphabetsAndStrictGroups) {
  const struct {
    std::string input;
    std::optional<std::string> output;
  } cases[] = {
      {"", ""},
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"YWJj", "abc"},
      {"-_8=", "\xFB\xFF"},
      {"+/8=", "\xFB\xFF"},
      {"YQ", std::nullopt},
      {"Y===", std::nullopt},
      {"YQ=a", std::nullopt},
      {"YW J", std::nullopt},
      {"=YWJ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeBase64(c.input), c.output) << c.input;
  EXPECT_EQ(padBase64("YQ"), "YQ==");
  EXPECT_EQ(padBase64("YWJj"), "YWJj");
}

TEST(TextCodecTest, PercentDecodingRejectsBrokenEscapesAndNonUtf8) {
  EXPECT_EQ(percentDecode("a%20b+c", false), "a b+c");
  EXPECT_EQ(percentDecode("a%20b+c", true), "a b c");
  EXPECT_EQ(percentDecode("%D0%BF", true), "\xD0\xBF");
  for (const char* bad : {"%", "%2", "%G0", "%FF", "%C3"})
    EXPECT_EQ(percentDecode(bad, true), std::nullopt) << bad;
}

TEST(TextCodecTest, Utf8Validation) {
  for (const char* good : {"", "plain", "\xD0\xBF\xD1\x80", "\xF0\x9F\x87\xA9", "\xEF\xBF\xBD"})
    EXPECT_TRUE(tarn::IsValidUtf8(good)) << good;
  for (const char* bad : {"\x80", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                          "\xE2\x82", "\xFF"})
    EXPECT_FALSE(tarn::IsValidUtf8(bad)) << bad;
}

TEST(TextCodecTest, DecimalNeverOverflows) {
  EXPECT_EQ(parseDecimal("300"), 300);
  EXPECT_EQ(parseDecimal("-7"), -7);
  EXPECT_EQ(parseDecimal("9223372036854775807"), std::numeric_limits<int64_t>::max());
  for (const char* bad : {"", "9223372036854775808", "99999999999999999999999", "1.5", "1e3",
                          " 1", "+1", "0x10", "12a"})
    EXPECT_EQ(parseDecimal(bad), std::nullopt) << bad;
}

TEST(LinkUriTest, ReadsTheParts) {
  const auto uri = LinkUri::parse("vless://us%40er:x@[::1]:8443/p/a?b=1&c&=skip&b=2&d=x%2By+z#frag");
  ASSERT_TRUE(uri);
  EXPECT_EQ(uri->scheme, "vless");
  EXPECT_EQ(uri->userInfo, "us%40er:x");
  EXPECT_EQ(uri->host, "::1");
  EXPECT_EQ(uri->port, 8443);
  EXPECT_EQ(uri->param("b"), "1");
  EXPECT_EQ(uri->param("c"), "");
  EXPECT_EQ(uri->param("d"), "x+y z");
  EXPECT_EQ(uri->param(""), std::nullopt);
  EXPECT_EQ(uri->query.size(), 4u);
}

TEST(LinkUriTest, MissingPortAndEmptyQuery) {
  const auto uri = LinkUri::parse("trojan://pw@example.com:?#");
  ASSERT_TRUE(uri);
  EXPECT_EQ(uri->port, std::nullopt);
  EXPECT_TRUE(uri->query.empty());
}

}  // namespace
}  // namespace qel
