/*
 * Feeds chunks to a LineSplitter, calls Finish, and compares the lines its callback received. The
 * cases show that LF ends a line, that only one CR right before an LF is dropped (even when a
 * chunk boundary splits them), that other CRs stay, that a tail without LF is emitted by Finish,
 * and that any byte, NUL included, passes through.
 */
#include "engine/line_splitter.h"

#include <vector>

#include <gtest/gtest.h>

namespace tarn {
namespace {

struct SplitCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class LineSplitterTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitterTest, CutsLines) {
  std::vector<std::string> lines;
  LineSplitter splitter([&](const std::string& line) { lines.push_back(line); });
  for (const auto& chunk : GetParam().chunks) splitter.Feed(chunk);
  splitter.Finish();
  EXPECT_EQ(lines, GetParam().lines);
}

// The last argument names each instance after its case, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineSplitterTest,
    ::testing::Values(
        SplitCase{"CrLfEmptyLineAndTail", {"a\r\nb\n\nc"}, {"a", "b", "", "c"}},
        SplitCase{"TailKeepsItsCarriageReturn", {"d\r"}, {"d\r"}},
        SplitCase{"CrLfAcrossChunks", {"a\r", "\nb", "c\n"}, {"a", "bc"}},
        SplitCase{"OnlyOneCarriageReturnDropped", {"x\r\r\n"}, {"x\r"}},
        SplitCase{"LoneCarriageReturnInsideLine", {"p\rq\n"}, {"p\rq"}},
        SplitCase{"EmptyStream", {}, {}},
        SplitCase{"OnlyLineFeeds", {"\n", "\r\n"}, {"", ""}},
        SplitCase{"ManyLinesInOneChunk", {"1\n2\n3\n"}, {"1", "2", "3"}},
        SplitCase{"BytesPassUntouched", {std::string("\xff\0z\n", 4)}, {std::string("\xff\0z", 3)}}),
    [](const auto& info) { return std::string(info.param.name); });

// A line is emitted from Feed as soon as its LF arrives; the rest is held until more input
// completes it.
TEST(LineSplitterTest, LinesArriveAsTheyComplete) {
  std::vector<std::string> lines;
  LineSplitter splitter([&](const std::string& line) { lines.push_back(line); });
  splitter.Feed("first\nsec");
  EXPECT_EQ(lines, std::vector<std::string>{"first"});
  splitter.Feed("ond\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace tarn
