// A journal line's stamp, read from its bytes where the line is in the
// journal's own shape: the same stamp a whole parse finds, for every line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/services/debug_log/debug_log_snapshot.h"
#include "app/services/debug_log/iso_time.h"
#include "app/services/debug_log/journal_line_shape.h"

namespace qel {
namespace {

class JournalLineStampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "MSK-3", 1);
    tzset();
  }
};

TEST_F(JournalLineStampTest, TheStampFromTheBytesIsTheOneTheWholeParseFinds) {
  struct Case {
    const char* name;
    QByteArray line;
    bool ownShape;                     // read without a whole parse
    std::optional<std::string> stamp;  // the entry's; none: not an entry
  };
  const std::string t = "2025-01-01T14:00:00.000";
  const QByteArray ts = QByteArray::fromStdString(R"({"ts":")" + t + R"(")");
  const std::vector<Case> cases = {
      {"every key", ts + R"(,"method":"POST","url":"https://a.example/v1/x","status":200,"dur":87,)"
                         R"("req":"{\"a\":1}","res":"[]","err":"boom"})",
       true, t},
      {"microseconds", R"({"ts":"2025-01-01T14:00:00.123456","method":"MIRROR","url":"sweep"})", true,
       "2025-01-01T14:00:00.123456"},
      {"only the stamp", ts + "}", true, t},
      {"nulls for absent values", ts + R"(,"url":"x","status":null,"err":null})", true, t},
      {"unknown keys with texts and integers", ts + R"(,"url":"x","extra":"y","n":-12})", true, t},
      {"escapes", ts + R"(,"url":"a\"b\\c\/d\n\t\u00e9\u0022"})", true, t},
      {"an escaped stamp inside a text", ts + R"(,"url":"x\",\"ts\":\"2020-01-01T00:00:00.000"})", true, t},
      {"UTF-8 beyond ASCII", ts + ",\"url\":\"Привет 😀\"}", true, t},
      {"a zone in the stamp", R"({"ts":"2025-01-01T11:00:00Z","url":"x"})", true, "2025-01-01T11:00:00Z"},
      {"an unparsable stamp", R"({"ts":"soon","url":"x"})", true, std::nullopt},
      // Not in the shape: a whole parse decides.
      {"the stamp not first", R"({"method":"GET","ts":"2025-01-01T14:00:00.000","url":"x"})", false, t},
      {"white space", R"({"ts": "2025-01-01T14:00:00.000", "url":"x"})", false, t},
      {"a line end of another system", ts + ",\"url\":\"x\"}\r", false, t},
      {"the stamp given twice", ts + R"(,"url":"x","ts":"2025-01-01T15:00:00.000"})", false,
       "2025-01-01T15:00:00.000"},
      {"the stamp escaped", R"({"ts":"2025-01-01T14:00:00\u002e000","url":"x"})", false, t},
      {"an object under an unknown key", ts + R"(,"url":"x","extra":{"ts":"2020-01-01T00:00:00.000"}})", false, t},
      {"a fraction under an unknown key", ts + R"(,"url":"x","x":1.5})", false, t},
      {"an escaped surrogate pair", ts + R"(,"url":"\ud83d\ude00"})", false, t},
      {"a number too long for the shape", ts + R"(,"dur":1234567890123456789})", false, t},
      {"bytes that are not UTF-8", ts + ",\"url\":\"caf\xe9\"}", false, t},
      // Not entries at all.
      {"cut short", ts + R"(,"url":"dama)", false, std::nullopt},
      {"two lines run together", ts + R"(,"url":"da)" + ts + R"(,"url":"b"})", false, std::nullopt},
      {"text after the object", ts + R"(,"url":"x"}x)", false, std::nullopt},
      {"a text where a status goes", ts + R"(,"url":"x","status":"200"})", false, std::nullopt},
      {"a fraction where a duration goes", ts + R"(,"url":"x","dur":1.5})", false, std::nullopt},
      {"true where a status goes", ts + R"(,"url":"x","status":true})", false, std::nullopt},
      {"a number where a URL goes", ts + R"(,"url":5})", false, std::nullopt},
      {"a leading zero", ts + R"(,"url":"x","status":0200})", false, std::nullopt},
      {"a control byte in a text", ts + ",\"url\":\"a\tb\"}", false, std::nullopt},
      {"a lone escaped surrogate", ts + R"(,"url":"\ud83d"})", false, std::nullopt},
      {"an unknown escape", ts + R"(,"url":"\q"})", false, std::nullopt},
      {"a null stamp", R"({"ts":null,"url":"x"})", false, std::nullopt},
      {"an array", R"(["ts"])", false, std::nullopt},
      {"empty", "", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<JournalLineFields> fromBytes = journalLineFields(c.line);
    EXPECT_EQ(fromBytes.has_value(), c.ownShape);
    // The text between the stamp's quotes.
    if (c.ownShape && fromBytes)
      EXPECT_EQ(fromBytes->stamp, c.line.mid(7, c.line.indexOf('"', 7) - 7).toStdString());

    const std::optional<TimePoint> expected = c.stamp ? parseIso(*c.stamp) : std::nullopt;
    if (c.stamp) ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(DebugLogSnapshot::stampOf(c.line), expected);
    const std::optional<DebugLogEntry> whole = DebugLogSnapshot::parseLine(c.line);
    EXPECT_EQ(whole ? std::optional<TimePoint>(whole->ts) : std::nullopt, expected);
  }
}

// The texts a filter reads, as their bytes lie in the line: plain where the
// bytes are the text, escaped where only a whole parse gives it.
TEST_F(JournalLineStampTest, TheFilteredTextsComeWithTheirBytes) {
  struct Text {
    const char* bytes;
    bool escaped;
  };
  struct Case {
    const char* line;
    std::optional<Text> method, url, err;
  };
  const Case cases[] = {
      {R"({"ts":"2025-01-01T14:00:00.000","method":"GET","url":"https://a.example/v1/x","err":"boom"})",
       Text{"GET", false}, Text{"https://a.example/v1/x", false}, Text{"boom", false}},
      {R"({"ts":"2025-01-01T14:00:00.000","url":"say \"hi\"","err":null,"res":"r"})", std::nullopt,
       Text{R"(say \"hi\")", true}, std::nullopt},
      {R"({"ts":"2025-01-01T14:00:00.000","method":"","req":"GET","res":"https://b.example"})", Text{"", false},
       std::nullopt, std::nullopt},
      {R"({"ts":"2025-01-01T14:00:00.000","url":"Привет","method":"POST"})", Text{"POST", false},
       Text{"Привет", false}, std::nullopt},
  };
  const auto same = [](const std::optional<JournalText>& found, const std::optional<Text>& expected) {
    if (!found || !expected) return found.has_value() == expected.has_value();
    return found->bytes == expected->bytes && found->escaped == expected->escaped;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<JournalLineFields> fields = journalLineFields(c.line);
    ASSERT_TRUE(fields.has_value());
    EXPECT_TRUE(same(fields->method, c.method));
    EXPECT_TRUE(same(fields->url, c.url));
    EXPECT_TRUE(same(fields->err, c.err));
  }
}

// Every cut of a well-formed line and every single-byte change of it: the
// reader never finds a stamp the whole parse would not.
TEST_F(JournalLineStampTest, NoDamageOfALineGivesAStampTheWholeParseDenies) {
  const QByteArray line =
      R"({"ts":"2025-01-01T14:00:00.123456","method":"POST","url":"https://a.example/v1/x?q=\"1\"",)"
      "\"status\":201,\"dur\":-5,\"req\":\"{\\\"k\\\":\\\"Привет\\u00e9\\\"}\",\"res\":null,\"err\":\"e\"}";
  ASSERT_TRUE(journalLineFields(line).has_value());
  const auto agree = [](const QByteArray& variant) {
    const std::optional<DebugLogEntry> whole = DebugLogSnapshot::parseLine(variant);
    EXPECT_EQ(DebugLogSnapshot::stampOf(variant), whole ? std::optional<TimePoint>(whole->ts) : std::nullopt)
        << variant.toStdString();
  };
  for (qsizetype length = 0; length < line.size(); ++length) agree(line.left(length));
  static const char replacements[] = {'"', '\\', ',', ':', '{', '}', '0', '.', 'e', 'u', ' ', '\x01', '\xff'};
  for (qsizetype at = 0; at < line.size(); ++at) {
    for (const char replacement : replacements) {
      QByteArray variant = line;
      variant[at] = replacement;
      agree(variant);
    }
  }
}

}  // namespace
}  // namespace qel
