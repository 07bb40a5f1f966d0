// The runtime stand-in as a real child process: its output through a real
// pipe, its start-up conditions, and how long stops take.
#include "engine/os/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "runtime/line_collector.h"
#include "support/fake_runtime/fake_runtime_env.h"
#include "support/hang_guard/hang_guard.h"
#include "support/temp_dir/temp_dir.h"

// The process environment, handed unchanged to the helper started with posix_spawn below.
extern char** environ;

namespace tarn::os {
namespace {

namespace fake = qel::testing::fake_runtime;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

bool HasLine(const Lines& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// True when process `pid` is gone (or a zombie) within `limit`.
bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
  // Checks /proc/<pid>/stat every 10 ms. With a limit of 0 ms it still looks once, because the
  // deadline is checked only after the first look.
  const auto deadline = Clock::now() + limit;
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    // The command name in stat sits in parentheses and may itself hold ')' or blanks, so the state
    // letter is found two characters past the last ')'. A missing or unreadable file means the
    // process has been reaped.
    if (!stat || close == std::string::npos || text.substr(close + 2, 1) == "Z") return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// Fixture: a temporary folder that gets the fake runtime's config, and a LineCollector that
// gathers the lines the child's output callback delivers on another thread.
class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { qel::testing::FakeRuntimeEnv::WriteConfig(temp_.path()); }

  bool Spawn(ChildProcess& child) {
    // Runs the fake runtime with -configPath config_ and temp_ as its working folder, and sends
    // its lines to the collector.
    return child.Spawn(qel::testing::FakeRuntimeEnv::Path(), {"-configPath", config_.string()},
                       temp_.path(), collector_.Callback());
  }

  nlohmann::json WaitForRecord() {
    const auto record = qel::testing::FakeRuntimeEnv::WaitForRecord(record_);
    // On timeout the test fails but keeps going with an empty JSON value.
    if (!record) ADD_FAILURE() << "no record from the runtime stand-in";
    return record.value_or(nlohmann::json());
  }

  // Waits until the stand-in printed "grandchild <pid>"; gives the pid.
  pid_t WaitForGrandchild() {
    // The wait is bounded by the hang guard; when time runs out the lines seen so far come back,
    // and the loop below finds no match.
    const auto lines = collector_.WaitUntil([](const Lines& lines) {
      return std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("grandchild ", 0) == 0; });
    });
    for (const auto& line : lines) {
      // substr(11) skips "grandchild " (11 characters), so "grandchild 4242" gives 4242.
      if (line.rfind("grandchild ", 0) == 0) return std::stoi(line.substr(11));
    }
    ADD_FAILURE() << "no grandchild";
    return 0;
  }

  // Declared before config_ and record_, which are built from its path; members initialise in
  // declaration order.
  qel::testing::TempDir temp_;
  std::filesystem::path config_ = temp_.path() / "config.json";
  std::filesystem::path record_ = temp_.path() / "record.json";
  qel::testing::FakeRuntimeEnv env_;
  tarn::testing::LineCollector collector_;
};

TEST_F(ChildProcessTest, OutputLinesStreamThroughThePipe) {
  // The expected lines show CR LF and LF both ending a line, with the empty line between two LFs
  // kept.
  env_.Set(fake::kOutput, "a\\r\\nb\\n\\nc").Set(fake::kExit, "now");
  ChildProcess child;
  ASSERT_TRUE(Spawn(child));
  // Waits for all four lines before Stop, so stopping cannot cut the output short.
  const auto lines = collector_.WaitUntil([](const Lines& l) { return l.size() >= 4; });
  child.Stop(200);
  EXPECT_EQ(collector_.lines(), (Lines{"a", "b", "", "c"}));
}

TEST_F(ChildProcessTest, TailWithoutLineFeedKeepsCarriageReturn) {
  env_.Set(fake::kOutput, "x\\nd\\r").Set(fake::kExit, "now");
  ChildProcess child;
  ASSERT_TRUE(Spawn(child));
  collector_.WaitUntil([](const Lines& l) { return l.size() >= 2; });
  child.Stop(200);
  // The last piece has no LF, so it comes out at the end with its CR kept.
  EXPECT_EQ(collector_.lines(), (Lines{"x", "d\r"}));
}

// The record shows that the child inherits only descriptors 0 to 2, reads /dev/null as stdin, runs
// in temp_, and leads its own process group (pgid equals pid).
TEST_F(ChildProcessTest, ChildGetsOnlyStdioOwnGroupAndFolder) {
  env_.Set(fake::kRecord, record_.string());
  ChildProcess child;
  ASSERT_TRUE(Spawn(child));
  const auto record = WaitForRecord();
  EXPECT_EQ(record["argv"], nlohmann::json::array({qel::testing::FakeRuntimeEnv::Path(), "-configPath",
                                                   config_.string()}));
  EXPECT_EQ(record["cwd"], temp_.path().string());
  EXPECT_EQ(record["fds"], nlohmann::json::array({0, 1, 2}));
  EXPECT_EQ(record["stdin"], "/dev/null");
  EXPECT_EQ(record["pid"], child.pid());
  EXPECT_EQ(record["pgid"], child.pid());
  EXPECT_TRUE(child.IsRunning());
  // Started once until stopped.
  EXPECT_FALSE(Spawn(child));
  // Stop clears the pid to 0 and allows a new Spawn.
  child.Stop(200);
  EXPECT_FALSE(child.IsRunning());
  EXPECT_EQ(child.pid(), 0);
}

// After the child exits on its own, IsRunning is false but the pid stays set and Spawn refuses
// until Stop releases it.
TEST_F(ChildProcessTest, EndedChildIsHeldUntilStopped) {
  env_.Set(fake::kExit, "now");
  ChildProcess child;
  ASSERT_TRUE(Spawn(child));
  const auto deadline = Clock::now() + qel::testing::kHangGuard;
  while (child.IsRunning() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(child.IsRunning());
  EXPECT_NE(child.pid(), 0);
  EXPECT_FALSE(Spawn(child));
  child.Stop(200);
  EXPECT_TRUE(Spawn(child));
  child.Stop(200);
}

TEST_F(ChildProcessTest, ProgramThatCannotRunIsNotStarted) {
  // A folder with the runtime's name, a missing path and /dev/null each fail to start and leave
  // the pid at 0.
  std::filesystem::create_directory(temp_.path() / "qel-xray.exe");
  for (const auto& program : {temp_.path() / "qel-xray.exe", temp_.path() / "missing",
                              std::filesystem::path("/dev/null")}) {
    ChildProcess child;
    EXPECT_FALSE(child.Spawn(program, {}, temp_.path(), collector_.Callback())) << program;
    EXPECT_FALSE(child.IsRunning());
    EXPECT_EQ(child.pid(), 0);
  }
  ChildProcess child;
  // A working folder that does not exist also fails the start.
  EXPECT_FALSE(child.Spawn(qel::testing::FakeRuntimeEnv::Path(), {}, temp_.path() / "no-folder",
                           collector_.Callback()));
}

// A stop that waited out a grace its child did not need would take the
// hang guard; one that kills takes at least the grace.
struct StopCase {
  const char* name;
  // Null leaves the fake runtime's SIGINT handling as it is; "ignore" makes it ignore SIGINT.
  const char* sigint;
  int grace_ms;
  // Shortest time Stop may take; the test also caps it below the hang guard.
  std::chrono::milliseconds at_least;
};

// Lets gtest print a case by its name.
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class ChildProcessStopTest : public ChildProcessTest,
                             public ::testing::WithParamInterface<StopCase> {};

TEST_P(ChildProcessStopTest, EndsWithinGraceOrByKill) {
  const auto& c = GetParam();
  env_.Set(fake::kRecord, record_.string());
  if (c.sigint) env_.Set(fake::kSigint, c.sigint);
  ChildProcess child;
  ASSERT_TRUE(Spawn(child));
  WaitForRecord();  // its signal disposition is set by now
  const pid_t pid = child.pid();
  const auto started = Clock::now();
  child.Stop(c.grace_ms);
  const auto took = Clock::now() - started;
  // SigintHonoured has a grace as long as the hang guard, so a Stop that waited out the grace
  // would fail the cap. SigintIgnored must take at least its 300 ms grace before the kill.
  EXPECT_GE(took, c.at_least);
  EXPECT_LT(took, qel::testing::kHangGuard);
  // A limit of 0 ms means the child must already be gone or a zombie when Stop returns.
  EXPECT_TRUE(EndsWithin(pid, 0ms));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChildProcessStopTest,
    ::testing::Values(StopCase{"SigintHonoured", nullptr, qel::testing::kHangGuardMs, 0ms},
                      StopCase{"SigintIgnored", "ignore", 300, 300ms}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChildProcessTest, GrandchildInGroupIsKilledWithIt) {
  // "group" keeps the grandchild in the child's process group, so stopping the group ends it too.
  env_.Set(fake::kGrandchild, "group");
  ChildProcess child;
  ASSERT_TRUE(Spawn(child));
  const pid_t grandchild = WaitForGrandchild();
  const auto started = Clock::now();
  child.Stop(200);
  EXPECT_LT(Clock::now() - started, qel::testing::kHangGuard);
  // Left alone, the grandchild outlives the guard.
  EXPECT_TRUE(EndsWithin(grandchild, qel::testing::kHangGuard));
}

TEST_F(ChildProcessTest, EscapedGrandchildHoldingOutputDoesNotHangStop) {
  // "escape" moves the grandchild out of the group while it keeps the output pipe open, and the
  // child exits at once, so the pipe never reaches end of file.
  env_.Set(fake::kGrandchild, "escape").Set(fake::kExit, "now");
  ChildProcess child;
  ASSERT_TRUE(Spawn(child));
  const pid_t grandchild = WaitForGrandchild();
  const auto started = Clock::now();
  child.Stop(200);
  // Waiting for the grandchild to let go of the output would outlast the guard.
  EXPECT_LT(Clock::now() - started, qel::testing::kHangGuard);
  // A pid of 0 from a failed wait would make kill signal the whole test process group.
  ASSERT_GT(grandchild, 0);
  kill(grandchild, SIGKILL);
}

TEST_F(ChildProcessTest, DestructionWithoutStopEndsTheChild) {
  env_.Set(fake::kRecord, record_.string());
  pid_t pid;
  {
    ChildProcess child;
    ASSERT_TRUE(Spawn(child));
    WaitForRecord();
    pid = child.pid();
  }
  // The destructor alone must end the child, checked once right after the scope closes.
  EXPECT_TRUE(EndsWithin(pid, 0ms));
}

TEST_F(ChildProcessTest, ChildDiesWithTheProcessAfterItsStartingThreadEnded) {
  // The helper starts the stand-in from a thread that then ends, says the
  // child's pid, and waits to be killed.
  env_.Set(fake::kRecord, record_.string());
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The helper's stdout becomes the pipe's write end, which carries the pid back.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Kept as mutable strings because posix_spawn takes char* arguments.
  std::string helper_path = QEL_SPAWN_HELPER_PATH, runtime = qel::testing::FakeRuntimeEnv::Path(),
              config = config_.string(), folder = temp_.path().string();
  char* argv[] = {helper_path.data(), runtime.data(), config.data(), folder.data(), nullptr};
  pid_t helper = 0;
  ASSERT_EQ(posix_spawn(&helper, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end, so read gets end of file instead of blocking if the helper
  // dies without writing.
  close(out[1]);
  int pid = 0;
  // The helper writes the pid as a raw int, so exactly sizeof(int) bytes must arrive.
  ASSERT_EQ(read(out[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
  close(out[0]);
  ASSERT_GT(pid, 0);
  WaitForRecord();
  // The child must still run 100 ms after the thread that spawned it has ended.
  EXPECT_FALSE(EndsWithin(pid, 100ms)) << "it must outlive the thread that started it";
  kill(helper, SIGKILL);
  // Reaps the killed helper; after that its child must also end within the hang guard.
  waitpid(helper, nullptr, 0);
  EXPECT_TRUE(EndsWithin(pid, qel::testing::kHangGuard));
}

}  // namespace
}  // namespace tarn::os
