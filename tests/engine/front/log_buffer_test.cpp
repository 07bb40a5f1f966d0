/*
 * Checks the log buffer's line format, its 1024-byte message cut with an appended ellipsis, and
 * its 2000-line bound, which drops the oldest lines first.
 */
#include <gtest/gtest.h>

#include <regex>

#include "engine/log_buffer.h"

namespace tarn {
namespace {

// Returns the text after the first "] ", so it relies on the tag itself holding no "] ".
std::string MessageOf(const std::string& line) {
  // "HH:MM:SS.mmm [tag] message"
  const auto start = line.find("] ");
  return line.substr(start + 2);
}

TEST(LogBuffer, LineCarriesLocalTimeAndTag) {
  LogBuffer log;
  log.Add("plugin", "hello");
  const auto lines = log.Snapshot();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d \[plugin\] hello)")))
      << lines[0];
}

TEST(LogBuffer, MessagesAreCutAt1024BytesWithAnEllipsis) {
  struct Case {
    size_t length;
    std::string expected_tail;
    size_t expected_length;
  };
  // 1023 and 1024 bytes pass unchanged, while 1025 keeps 1024 bytes and appends the three-byte
  // ellipsis, giving 1027.
  for (const Case& c : {Case{1023, "x", 1023}, Case{1024, "x", 1024},
                        Case{1025, "\xE2\x80\xA6", 1024 + 3}}) {
    LogBuffer log;
    log.Add("libxray", std::string(c.length, 'x'));
    const std::string message = MessageOf(log.Snapshot().at(0));
    EXPECT_EQ(message.size(), c.expected_length) << c.length;
    EXPECT_EQ(message.substr(message.size() - c.expected_tail.size()), c.expected_tail) << c.length;
  }
}

TEST(LogBuffer, CutMaySplitAMultiByteCharacter) {
  LogBuffer log;
  std::string message(1023, 'a');
  // 1023 + 2 = 1025 bytes, so the cut at 1024 keeps only the lead byte 0xD0 before the ellipsis.
  message += "\xD0\x96";  // two bytes straddling the cut
  log.Add("plugin", message);
  const std::string stored = MessageOf(log.Snapshot().at(0));
  EXPECT_EQ(stored, std::string(1023, 'a') + "\xD0" + "\xE2\x80\xA6");
}

TEST(LogBuffer, KeepsTheNewest2000LinesOldestFirst) {
  LogBuffer log;
  // 2001 adds overflow the bound by one, so "0" is evicted and the kept lines run from "1" to
  // "2000".
  for (int i = 0; i < 2001; ++i) log.Add("plugin", std::to_string(i));
  const auto lines = log.Snapshot();
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_EQ(MessageOf(lines.front()), "1");
  EXPECT_EQ(MessageOf(lines.back()), "2000");
  log.Clear();
  EXPECT_TRUE(log.Snapshot().empty());
}

}  // namespace
}  // namespace tarn
