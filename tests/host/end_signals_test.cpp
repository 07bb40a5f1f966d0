// The host's end signals in a program of their own: each polite end signal
// is one request to end, heard on the event loop; a program that does not
// end by itself ends at the bound; a second signal ends it at once.
#include <gtest/gtest.h>

#include <signal.h>

#include <QProcess>

#include <ostream>
#include <string>
#include <vector>

#include "support/event_loop/run_until.h"
#include "support/hang_guard/hang_guard.h"
#include "support/tied_child/tied_child.h"

namespace {

struct EndCase {
  const char* name;
  const char* mode;         // what the program does when asked to end
  const char* bound;        // seconds
  std::vector<int> sent;  // each once the one before it was heard
  int exit_code;
  const char* heard;        // the requests it printed
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class EndSignalsTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndSignalsTest, EndsAsAsked) {
  qel::testing::EnsureApplication();
  const EndCase& c = GetParam();
  QProcess program;
  qel::testing::Tie(program);
  program.start(END_SIGNALS_PROBE_PATH, {c.mode, c.bound});
  ASSERT_TRUE(program.waitForStarted());
  QByteArray output;
  const auto said = [&](const QByteArray& text) {
    return qel::testing::RunUntil([&] {
      output += program.readAllStandardOutput();
      return output.contains(text) || program.state() == QProcess::NotRunning;
    }) && output.contains(text);
  };
  ASSERT_TRUE(said("ready\n")) << output.toStdString();
  const int first = c.sent.front();
  for (int signal : c.sent) {
    ASSERT_EQ(kill(pid_t(program.processId()), signal), 0);
    if (signal == first) ASSERT_TRUE(said("end " + QByteArray::number(first) + "\n")) << output.toStdString();
  }
  // The event loop turned while the output was read may have seen the end
  // already, and waiting for a finished process answers false.
  ASSERT_TRUE(program.state() == QProcess::NotRunning || program.waitForFinished(qel::testing::kHangGuardMs));
  output += program.readAllStandardOutput();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), c.exit_code);
  EXPECT_EQ(output.toStdString(), std::string("ready\n") + c.heard);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndSignalsTest,
    ::testing::Values(EndCase{"TermIsARequest", "quit", "60", {SIGTERM}, 0, "end 15\n"},
                      EndCase{"IntIsARequest", "quit", "60", {SIGINT}, 0, "end 2\n"},
                      EndCase{"HupIsARequest", "quit", "60", {SIGHUP}, 0, "end 1\n"},
                      // Nothing ends the program but the bound.
                      EndCase{"TheBoundEndsAHeldEnd", "hold", "1", {SIGTERM}, 128 + SIGTERM, "end 15\n"},
                      // Long before the bound, with the second signal's number.
                      EndCase{"ASecondSignalEndsAtOnce", "hold", "600", {SIGTERM, SIGINT}, 128 + SIGINT,
                              "end 15\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
