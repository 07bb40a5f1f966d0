/*
 * Tests XrayRunner, which writes the node config as xray.json and a launcher config.json into its
 * state folder, then starts the runtime with -configPath and that folder as its working folder.
 * The runtime's output lines go to a LogBuffer tagged libxray, followed by an exit line tagged
 * plugin. Stop interrupts first and kills after kStopGraceMs. Start fails while running, and fails
 * before spawning if the files cannot be written or the state path cannot go into the config.
 */
#include "engine/xray_runner.h"

#include "engine/xray_config.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fake_runtime/fake_runtime_env.h"
#include "support/hang_guard/hang_guard.h"
#include "support/temp_dir/temp_dir.h"

namespace tarn {
namespace {

namespace fake = qel::testing::fake_runtime;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Read as binary so the comparison sees the exact bytes written.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Log lines begin with text the tests don't fix, so only their ends are compared.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// What the engine launches for a node: its config rewritten, and bound
// when there is an egress interface.
LaunchSpec Spec(const std::string& bind_interface) {
  // Adapter "QEL" is the name the runtime config's tunName carries too.
  const std::string rewritten =
      RewriteConfig(R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"h","port":443}]}}]})",
                    "QEL", 1500)
          .config;
  LaunchSpec spec;
  // With no egress interface the outbounds are left unbound.
  spec.config = bind_interface.empty() ? rewritten : BindOutbounds(rewritten, bind_interface);
  spec.dat_dir = "/opt/qel";
  spec.bind_interface = bind_interface;
  return spec;
}

class XrayRunnerTest : public ::testing::Test {
 protected:
  // The state folder has a blank in its path, as a user folder may.
  void SetUp() override { fs::create_directory(state_); }

  nlohmann::json WaitForRecord() {
    const auto record = qel::testing::FakeRuntimeEnv::WaitForRecord(record_);
    if (!record) ADD_FAILURE() << "no record from the runtime stand-in";
    return record.value_or(nlohmann::json());
  }

  // Polls the log every 5 ms until `count` lines are there or the hang guard runs out, then
  // returns what it has.
  std::vector<std::string> WaitForLogLines(std::size_t count) {
    const auto deadline = Clock::now() + qel::testing::kHangGuard;
    auto lines = log_.Snapshot();
    while (lines.size() < count && Clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      lines = log_.Snapshot();
    }
    return lines;
  }

  qel::testing::TempDir temp_;
  fs::path state_ = temp_.path() / "Local Data";
  fs::path record_ = temp_.path() / "record.json";
  qel::testing::FakeRuntimeEnv env_;
  LogBuffer log_;
};

TEST_F(XrayRunnerTest, WritesBothFilesAndStartsRuntimeInStateFolder) {
  env_.Set(fake::kRecord, record_.string());
  XrayRunner runner(qel::testing::FakeRuntimeEnv::Path(), state_, &log_);
  const auto spec = Spec("eth0");
  ASSERT_TRUE(runner.Start(spec));
  EXPECT_EQ(Slurp(state_ / "xray.json"), spec.config);
  // Keys are in alphabetical order with two-space indent and no final newline, and configPath is
  // the absolute path of xray.json.
  EXPECT_EQ(Slurp(state_ / "config.json"), "{\n"
                                           "  \"bindInterface\": \"eth0\",\n"
                                           "  \"configPath\": \"" + (state_ / "xray.json").string() + "\",\n"
                                           "  \"datDir\": \"/opt/qel\",\n"
                                           "  \"dns\": \"1.1.1.1\",\n"
                                           "  \"tunName\": \"QEL\",\n"
                                           "  \"tunPriority\": 1\n"
                                           "}");
  const auto record = WaitForRecord();
  // One argument per element: the blank needs no quoting, no shell is involved.
  EXPECT_EQ(record["argv"], nlohmann::json::array({qel::testing::FakeRuntimeEnv::Path(), "-configPath",
                                                   (state_ / "config.json").string()}));
  EXPECT_EQ(record["cwd"], state_.string());
  EXPECT_EQ(record["config"]["tunName"], "QEL");
  EXPECT_TRUE(runner.IsRunning());
  runner.Stop();
  EXPECT_FALSE(runner.IsRunning());
}

TEST_F(XrayRunnerTest, NoEgressInterfaceGivesEmptyBindInterface) {
  // A null log is accepted.
  XrayRunner runner(qel::testing::FakeRuntimeEnv::Path(), state_, nullptr);
  ASSERT_TRUE(runner.Start(Spec("")));
  EXPECT_EQ(nlohmann::json::parse(Slurp(state_ / "config.json"))["bindInterface"], "");
}

TEST_F(XrayRunnerTest, SecondStartWhileRunningWritesNothing) {
  XrayRunner runner(qel::testing::FakeRuntimeEnv::Path(), state_, &log_);
  ASSERT_TRUE(runner.Start(Spec("eth0")));
  fs::remove(state_ / "xray.json");
  fs::remove(state_ / "config.json");
  // The second Start fails before writing anything: the removed files stay absent and the first
  // runtime keeps running.
  EXPECT_FALSE(runner.Start(Spec("wlan0")));
  EXPECT_FALSE(fs::exists(state_ / "xray.json"));
  EXPECT_FALSE(fs::exists(state_ / "config.json"));
  EXPECT_TRUE(runner.IsRunning());
}

TEST_F(XrayRunnerTest, OutputLinesGoToLogTaggedLibxray) {
  env_.Set(fake::kOutput, "started\\r\\nwarning: x\\n").Set(fake::kExit, "now");
  XrayRunner runner(qel::testing::FakeRuntimeEnv::Path(), state_, &log_);
  ASSERT_TRUE(runner.Start(Spec("")));
  const auto lines = WaitForLogLines(3);
  // Three lines: the two output lines with their CR LF and LF removed, then the exit line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(EndsWith(lines[0], " [libxray] started")) << lines[0];
  EXPECT_TRUE(EndsWith(lines[1], " [libxray] warning: x")) << lines[1];
  // Its end, with its status, after what it wrote.
  EXPECT_TRUE(EndsWith(lines[2], " [plugin] qel-xray.exe exited with code 0")) << lines[2];
}

TEST_F(XrayRunnerTest, RuntimeIgnoringInterruptIsKilledAfterGrace) {
  env_.Set(fake::kSigint, "ignore").Set(fake::kRecord, record_.string());
  XrayRunner runner(qel::testing::FakeRuntimeEnv::Path(), state_, &log_);
  ASSERT_TRUE(runner.Start(Spec("")));
  WaitForRecord();
  const auto started = Clock::now();
  runner.Stop();
  const auto took = Clock::now() - started;
  // The runtime ignores SIGINT, so Stop lasts at least the grace before the kill.
  EXPECT_GE(took, std::chrono::milliseconds(XrayRunner::kStopGraceMs));
  EXPECT_LT(took, qel::testing::kHangGuard);
  EXPECT_FALSE(runner.IsRunning());
}

TEST_F(XrayRunnerTest, RestartAfterStopWritesFreshFiles) {
  XrayRunner runner(qel::testing::FakeRuntimeEnv::Path(), state_, &log_);
  ASSERT_TRUE(runner.Start(Spec("eth0")));
  runner.Stop();
  const auto spec = Spec("wlan0");
  ASSERT_TRUE(runner.Start(spec));
  EXPECT_EQ(Slurp(state_ / "xray.json"), spec.config);
  EXPECT_EQ(nlohmann::json::parse(Slurp(state_ / "config.json"))["bindInterface"], "wlan0");
}

TEST_F(XrayRunnerTest, FailsWhenFilesCannotBeWritten) {
  XrayRunner missing(qel::testing::FakeRuntimeEnv::Path(), temp_.path() / "absent", &log_);
  // A state folder that does not exist makes Start fail with nothing started.
  EXPECT_FALSE(missing.Start(Spec("")));
  EXPECT_FALSE(missing.IsRunning());
}

// A link where "config.json" goes is never followed: it is set aside, and
// the file is written anew in its place.
TEST_F(XrayRunnerTest, ALinkAtAFileNameIsSetAsideNotFollowed) {
  env_.Set(fake::kRecord, record_.string());
  fs::create_symlink(temp_.path() / "elsewhere", state_ / "config.json");
  XrayRunner linked(qel::testing::FakeRuntimeEnv::Path(), state_, &log_);
  ASSERT_TRUE(linked.Start(Spec("")));
  WaitForRecord();
  EXPECT_FALSE(fs::exists(temp_.path() / "elsewhere"));
  // symlink_status does not follow links, so this shows a regular file now stands where the link
  // was.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(state_ / "config.json")));
  size_t links = 0;
  for (const auto& entry : fs::directory_iterator(state_))
    links += entry.path().filename().string().rfind("config.json.damaged-", 0) == 0 && entry.is_symlink();
  EXPECT_EQ(links, 1u);
  linked.Stop();
}

TEST_F(XrayRunnerTest, StateFolderThatIsNotUtf8CannotGoIntoConfig) {
  // Byte 0xFF cannot occur in UTF-8; the literal is split so that "a" is not read as a further hex
  // digit.
  const fs::path odd = temp_.path() / "st\xff" "ate";
  fs::create_directory(odd);
  XrayRunner runner(qel::testing::FakeRuntimeEnv::Path(), odd, &log_);
  EXPECT_FALSE(runner.Start(Spec("")));
  EXPECT_FALSE(fs::exists(odd / "config.json"));
  EXPECT_FALSE(runner.IsRunning());
}

TEST_F(XrayRunnerTest, RuntimeThatCannotBeExecutedFailsStart) {
  // A folder in place of the program makes the spawn fail after both files have been written.
  fs::create_directory(temp_.path() / "qel-xray.exe");
  XrayRunner runner(temp_.path() / "qel-xray.exe", state_, &log_);
  EXPECT_FALSE(runner.Start(Spec("")));
  EXPECT_FALSE(runner.IsRunning());
  // Files written before the failure stay.
  EXPECT_TRUE(fs::exists(state_ / "config.json"));
}

}  // namespace
}  // namespace tarn
