// The tunnel engine end to end through its channel, inside a private
// network namespace: TUN devices stand in for the network card, the runtime
// stand-in creates "QEL", and the probe addresses 1.1.1.1, 8.8.8.8 and
// 9.9.9.9 are either this namespace's own, silent, or missing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "engine/dns_leak_lock.h"
#include "engine/network_control.h"
#include "engine/os/resolver_links.h"
#include "engine/os/registry.h"
#include "engine/os/routes.h"
#include "engine/runtime_locator.h"
#include "engine/state_dir.h"
#include "probes/probe_targets.h"
#include "session/engine_harness.h"
#include "support/event_loop/run_until.h"
#include "support/fake_resolved/private_bus.h"
#include "support/fake_resolved/stopped_process.h"
#include "support/fake_runtime/fake_runtime_env.h"
#include "support/hang_guard/hang_guard.h"
#include "support/netns/netns.h"
#include "support/netns/silent_name_server.h"
#include "support/real_resolved/real_resolved.h"
#include "support/temp_dir/temp_dir.h"
#include "support/tied_child/tied_child.h"

namespace tarn {
namespace {

namespace fake = qel::testing::fake_runtime;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::EngineHarness;
using uie::EncodableList;
using uie::EncodableMap;
using uie::EncodableValue;

constexpr char kConfig[] =
    R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.10","port":443}]}},)"
    R"({"protocol":"freedom","tag":"direct"}]})";
// The upstream server by name: the start has to ask the name server.
constexpr char kNamedConfig[] =
    R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"vpn.example.test","port":443}]}}]})";
constexpr char kSmart[] = "DisableSmartNameResolution";
// What "at once" means here: well below the shortest wait of the engine's
// own (the 3 s connectivity probe; the adapter wait and a name lookup on a
// silent server take 5 s), so that one that ran its course fails, and far
// above what a loaded machine adds to an answer.
constexpr auto kPromptly = 2s;
constexpr char kParallel[] = "DisableParallelAandAAAA";

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

EncodableValue StartArguments(const std::string& config = kConfig) {
  return EncodableMap{{"config", config}, {"remark", "Подключено"}};
}

// Runs a program, tied to this process, with its output in a pipe; gives
// the pid.
pid_t Launch(const std::vector<std::string>& argv, int* output = nullptr) {
  int pipe_fds[2] = {-1, -1};
  if (output && pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  std::vector<std::pair<int, int>> fds;
  if (output) fds.emplace_back(pipe_fds[1], STDOUT_FILENO);
  const pid_t pid = qel::testing::SpawnTied(argv, fds);
  if (output) {
    close(pipe_fds[1]);
    *output = pipe_fds[0];
  }
  return pid;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

bool ExitsWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  do {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(10ms);
  } while (Clock::now() < deadline);
  return false;
}

// The runtimes this process started that still run (not yet ended).
int RuntimeChildren() {
  const auto runtime = LocateXrayExecutable();
  int count = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    std::ifstream status(entry.path() / "status");
    std::string line;
    bool ours = false;
    while (std::getline(status, line)) {
      if (line.rfind("PPid:", 0) == 0) ours = std::atoi(line.c_str() + 5) == getpid();
    }
    std::error_code unreadable;
    if (ours && runtime && fs::read_symlink(entry.path() / "exe", unreadable) == *runtime) ++count;
  }
  return count;
}

class SessionTest : public qel::testing::NetnsTest {
 protected:
  void SetUp() override {
    NetnsTest::SetUp();
    if (IsSkipped()) return;
    setenv("XDG_DATA_HOME", (temp_.path() / "share").c_str(), 1);
    setenv("QEL_REGISTRY_ROOT", (temp_.path() / "registry").c_str(), 1);
    // The physical card, through which the upstream server is reached.
    card_ = std::make_unique<qel::testing::TunDevice>("eth0");
    ASSERT_TRUE(card_->ok());
    ASSERT_TRUE(qel::testing::Ip("link set eth0 up"));
    ASSERT_TRUE(qel::testing::Ip("addr add 10.1.0.2/24 dev eth0"));
    ASSERT_TRUE(qel::testing::Ip("route add 203.0.113.0/24 dev eth0"));
    env_.Set(fake::kTunAfterMs, "50");
    engine_ = std::make_unique<EngineHarness>();
  }
  void TearDown() override {
    // What the engine said, for a case that failed.
    if (HasFailure() && engine_ && !engine_->destroyed())
      for (const auto& line : engine_->Logs()) std::cerr << line << "\n";
    engine_.reset();
    unsetenv("XDG_DATA_HOME");
    unsetenv("QEL_REGISTRY_ROOT");
  }

  // Port 443 of the probe addresses answers.
  void ProbeTargetsAnswer() {
    ASSERT_TRUE(listener_.ok());
    ASSERT_TRUE(testing::MakeLocal("1.1.1.1"));
  }
  // The probe addresses swallow every packet.
  void ProbeTargetsSilent() {
    ASSERT_TRUE(listener_.ok());
    for (const char* address : {"1.1.1.1", "8.8.8.8", "9.9.9.9"}) ASSERT_TRUE(sink_.Swallow(address));
  }
  // 9.9.9.9 answers from now on; a connect waiting for it gets through at
  // its next try.
  void LastTargetAnswers() {
    ASSERT_TRUE(sink_.Release("9.9.9.9"));
    ASSERT_TRUE(testing::MakeLocal("9.9.9.9"));
  }

  fs::path state() const { return temp_.path() / "share" / "QEL" / "tunnel"; }
  std::optional<uint32_t> Policy(const char* name) const {
    return os::Registry(temp_.path() / "registry").ReadDword(os::Hive::kLocalMachine, kDnsPolicyKey, name);
  }
  std::string State() { return std::get<std::string>(engine_->Call("getConnectionState")); }
  bool AdapterPresent() { return std::get<bool>(engine_->Call("isAdapterPresent")); }
  bool WaitForLog(const std::string& text, std::chrono::milliseconds limit = qel::testing::kHangGuard) {
    return engine_->WaitForLog(text, limit);
  }
  // A start whose probe waits on silent targets, and a stop while it waits.
  std::unique_ptr<EngineHarness::Pending> StartThenStopDuringProbe() {
    ProbeTargetsSilent();
    auto start = engine_->Begin("startV2Ray", StartArguments());
    if (!WaitForLog("[plugin] adapter wait: up in ") || !engine_->CallAndWait("stopV2Ray").ok) return nullptr;
    return start;
  }
  void ExpectDisconnectedAndClean() {
    EXPECT_EQ(State(), "DISCONNECTED");
    EXPECT_FALSE(Policy(kSmart));
    EXPECT_FALSE(Policy(kParallel));
    // Nor a memory of a policy to restore.
    EXPECT_FALSE(fs::exists(temp_.path() / "registry" / kDnsLockMemoryFile));
  }
  // No runtime, no adapter and so none of its routes, no DNS value.
  void ExpectNothingLeft() {
    ExpectDisconnectedAndClean();
    EXPECT_EQ(RuntimeChildren(), 0);
    EXPECT_FALSE(AdapterPresent());
  }
  // Name lookups go to a server that never answers.
  void NameServerSilent() {
    name_server_.emplace();
    ASSERT_TRUE(name_server_->ok());
    if (!qel::testing::UseNameServer(qel::testing::SilentNameServer::kAddress))
      GTEST_SKIP() << "no private mount namespace";
  }
  // Turns the loop (which hands the engine its calls) until the start has
  // reached its name lookup: the silent server was asked.
  bool WaitForNameLookup() {
    return name_server_ && qel::testing::RunUntil([&] { return name_server_->asked(); });
  }
  // The runtime writes a record once started; RuntimePid reads it.
  void RecordRuntime() {
    record_ = temp_.path() / "runtime.json";
    env_.Set(fake::kRecord, record_.string());
  }
  std::optional<pid_t> RuntimePid() {
    const auto seen = qel::testing::FakeRuntimeEnv::WaitForRecord(record_);
    if (!seen) return std::nullopt;
    return (*seen)["pid"].get<pid_t>();
  }

  qel::testing::TempDir temp_;
  qel::testing::FakeRuntimeEnv env_;
  std::unique_ptr<qel::testing::TunDevice> card_;
  testing::Listener listener_{443};
  testing::Sink sink_;
  std::unique_ptr<EngineHarness> engine_;
  std::optional<qel::testing::SilentNameServer> name_server_;
  fs::path record_;
};

TEST_F(SessionTest, ConnectStreamsStatusAndStopRestoresEverything) {
  qel::testing::PrivateResolverBus resolver(temp_.path(), qel::testing::PrivateResolverBus::Resolver::kRunning);
  ASSERT_TRUE(resolver.ok());
  ProbeTargetsAnswer();
  engine_->ListenStatus();
  EXPECT_FALSE(AdapterPresent());
  const auto started = engine_->CallAndWait("startV2Ray", StartArguments());
  ASSERT_TRUE(started.ok) << started.code << ": " << started.message;
  EXPECT_TRUE(started.value.IsNull());
  EXPECT_EQ(State(), "CONNECTED");
  EXPECT_TRUE(AdapterPresent());
  // Every lookup goes to the tunnel's DNS server through the tunnel link.
  const std::string link = std::to_string(if_nametoindex("QEL"));
  EXPECT_EQ(resolver.Calls(),
            (std::vector<std::string>{"SetLinkDNS " + link + " 1.1.1.1", "SetLinkDomains " + link + " .:routing",
                                      "SetLinkDefaultRoute " + link + " true"}));

  // The runtime's files: bound to the card, a TUN inbound, the dat folder.
  const auto runtime = LocateXrayExecutable();
  ASSERT_TRUE(runtime);
  const auto config = nlohmann::json::parse(Slurp(state() / "config.json"));
  EXPECT_EQ(config["bindInterface"], "eth0");
  EXPECT_EQ(config["tunName"], "QEL");
  EXPECT_EQ(config["datDir"], runtime->parent_path().string());
  EXPECT_EQ(config["configPath"], (state() / "xray.json").string());
  const auto xray = nlohmann::json::parse(Slurp(state() / "xray.json"));
  EXPECT_EQ(xray["inbounds"][0]["tag"], "tun-in");
  EXPECT_EQ(xray["outbounds"][0]["streamSettings"]["sockopt"]["interface"], "eth0");
  EXPECT_EQ(xray["outbounds"][1]["streamSettings"]["sockopt"]["interface"], "eth0");
  EXPECT_EQ(xray["log"], nlohmann::json({{"loglevel", "warning"}}));
  EXPECT_EQ(Policy(kSmart), 1u);
  EXPECT_EQ(Policy(kParallel), 1u);
  for (const char* line : {"[plugin] bound xray outbounds + DNS to egress interface 'eth0'",
                           "[plugin] startV2Ray remark=Подключено upstream=203.0.113.10:443",
                           "[plugin] adapter wait: up in ", "[plugin] connectivity probe: ok in ",
                           "[plugin] tunnel up", "[plugin] dns-leak: locked to tunnel DNS"}) {
    EXPECT_FALSE(engine_->LogLine(line).empty()) << line;
  }

  // Status once a second; traffic into the tunnel moves the upload total.
  ASSERT_TRUE(engine_->WaitForEvents(1, qel::testing::kHangGuard));
  const EncodableList first = engine_->events().front();
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(first[5], EncodableValue("CONNECTED"));
  EXPECT_EQ(first[1], EncodableValue(int64_t{0}));
  ASSERT_TRUE(qel::testing::Ip("addr add 10.99.0.1/24 dev QEL"));
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(9);
  inet_pton(AF_INET, "10.99.0.2", &peer.sin_addr);
  const std::string payload(500, 'x');
  const int64_t first_upload_total = std::get<int64_t>(first[3]);
  const auto deadline = Clock::now() + qel::testing::kHangGuard;
  int64_t moved = 0;
  // Sent again each round, as live traffic would be: under load the first
  // datagrams can leave before the new address is usable.
  while (Clock::now() < deadline && moved < 5 * 528) {
    for (int i = 0; i < 5; ++i) {
      sendto(udp, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    }
    engine_->WaitForEvents(engine_->events().size() + 1, 2s);
    moved = std::get<int64_t>(engine_->events().back()[3]) - first_upload_total;
  }
  close(udp);
  EXPECT_GE(moved, 5 * 528);

  const auto stopped = engine_->CallAndWait("stopV2Ray");
  ASSERT_TRUE(stopped.ok);
  EXPECT_EQ(engine_->events().back(),
            (EncodableList{"00:00:00", int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, "DISCONNECTED"}));
  ExpectDisconnectedAndClean();
  ASSERT_EQ(resolver.Calls().size(), 4u);
  EXPECT_EQ(resolver.Calls().back(), "RevertLink " + link);
  EXPECT_FALSE(engine_->LogLine("[plugin] stopV2Ray").empty());
  const auto gone = Clock::now() + qel::testing::kHangGuard;
  while (AdapterPresent() && Clock::now() < gone) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(AdapterPresent());
}

TEST_F(SessionTest, UnusableArgumentsAreAnsweredAtOnce) {
  const std::pair<EncodableValue, const char*> cases[] = {
      {EncodableValue(), "startV2Ray expects a map"},
      {EncodableList{kConfig}, "startV2Ray expects a map"},
      {EncodableMap{{"config", int32_t{5}}}, "startV2Ray: missing 'config'"},
      {EncodableMap{{"config", ""}}, "startV2Ray: missing 'config'"},
      {EncodableMap{{"remark", "x"}}, "startV2Ray: missing 'config'"},
  };
  for (const auto& [arguments, message] : cases) {
    try {
      engine_->Call("startV2Ray", arguments);
      ADD_FAILURE() << "no error for " << message;
    } catch (const uie::PlatformException& error) {
      EXPECT_EQ(error.code, "bad_args");
      EXPECT_EQ(error.message, message);
    }
  }
  EXPECT_EQ(State(), "DISCONNECTED");
}

class SessionFailureTest;

struct FailureCase {
  const char* name;
  std::function<void(SessionFailureTest&)> prepare;
  std::string config;
  const char* code;
  const char* message;
  const char* log;  // a line the failure leaves in the log
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class SessionFailureTest : public SessionTest, public ::testing::WithParamInterface<FailureCase> {
 public:
  // For the cases' preparations.
  using SessionTest::env_;
  using SessionTest::state;
};

TEST_P(SessionFailureTest, AnswersErrorAndLeavesNothingBehind) {
  const auto& c = GetParam();
  c.prepare(*this);
  const auto reply = engine_->CallAndWait("startV2Ray", StartArguments(c.config));
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.code, c.code);
  EXPECT_EQ(reply.message, c.message);
  if (c.log) EXPECT_FALSE(engine_->LogLine(c.log).empty()) << c.log;
  ExpectDisconnectedAndClean();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionFailureTest,
    ::testing::Values(
        FailureCase{"BadConfig", [](SessionFailureTest&) {}, R"({"outbounds":[{"protocol":"freedom"}]})",
                    "bad_config", "Config is not valid Xray JSON or has no usable outbound.", nullptr},
        // A state folder whose path is not UTF-8 cannot go into "config.json".
        FailureCase{"RuntimeCannotStart",
                    [](SessionFailureTest& t) {
                      const auto data = t.state().parent_path().parent_path().parent_path() / "share-\xff";
                      setenv("XDG_DATA_HOME", data.c_str(), 1);
                    },
                    kConfig, "libxray_failed", "qel-xray.exe failed to start",
                    "[plugin] libxray failed to spawn"},
        FailureCase{"RuntimeExitsDuringAdapterWait",
                    [](SessionFailureTest& t) { t.env_.Set(fake::kExit, "now"); },
                    kConfig, "wintun_failed", "libXray did not bring up the QEL adapter.",
                    "[plugin] adapter wait: TIMED OUT in "},
        FailureCase{"AdapterNeverAppears",
                    [](SessionFailureTest&) { unsetenv(fake::kTunAfterMs); }, kConfig,
                    "wintun_failed", "libXray did not bring up the QEL adapter.",
                    "[plugin] QEL adapter did not appear within 5s"},
        FailureCase{"NoTraffic", [](SessionFailureTest&) {}, kConfig, "no_traffic",
                    "Tunnel came up but no traffic flows through it.",
                    "[plugin] connectivity probe failed — no traffic through tunnel"}),
    [](const auto& info) { return std::string(info.param.name); });

// A state folder or runtime file damaged by hand or by another program:
// the next start mends what is the engine's own, keeps the damaged entry
// aside, names it in the log, and connects.
// Folders that somebody else could change are no state folder: the start
// fails, and its error, like the log, says which folder and why.
TEST_F(SessionTest, AStateFolderOthersCouldChangeIsRefusedWithItsCause) {
  const struct {
    const char* name;
    std::function<void(const fs::path& folder)> prepare;
    std::string cause;
  } cases[] = {
      {"another user's data folder",
       [](const fs::path& folder) { ASSERT_EQ(chown(folder.parent_path().c_str(), 65534, 65534), 0); },
       "belongs to another user (uid 65534)"},
      {"another user's QEL", [](const fs::path& folder) { ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0); },
       "is another user's folder (uid 65534)"},
      {"QEL writable by all", [](const fs::path& folder) { chmod(folder.c_str(), 0777); },
       "is a folder that is writable by every user"},
  };
  const fs::path qel = state().parent_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(qel.parent_path());
    fs::create_directories(qel);
    chmod(qel.c_str(), 0700);
    c.prepare(qel);
    const fs::path named = c.cause.rfind("belongs", 0) == 0 ? qel.parent_path() : qel;
    const std::string fault = named.string() + " " + c.cause;
    const auto reply = engine_->CallAndWait("startV2Ray", StartArguments());
    EXPECT_EQ(reply.code, "no_state_dir");
    EXPECT_EQ(reply.message, "Could not create %LOCALAPPDATA%\\QEL\\tunnel state dir. (" + fault + ")");
    EXPECT_FALSE(engine_->LogLine("[plugin] state dir: refused: " + fault).empty()) << fault;
    EXPECT_EQ(State(), "DISCONNECTED");
    EXPECT_FALSE(fs::exists(state()));
  }
}

TEST_F(SessionTest, ADamagedStateFolderIsMendedAndTheStartConnects) {
  // The folders as the engine makes them, for the cases of a damaged file.
  const auto privateFolders = [](const fs::path& state) {
    fs::create_directories(state);
    chmod(state.c_str(), 0700);
    chmod(state.parent_path().c_str(), 0700);
  };
  const struct {
    const char* name;
    std::function<void(const fs::path& state)> prepare;
    std::string note;
    const char* aside;  // the prefix of the entry kept aside, or none
  } cases[] = {
      {"state folder open to others",
       [](const fs::path& state) {
         fs::create_directories(state);
         chmod(state.c_str(), 0755);
       },
       "[plugin] state dir: " + state().string() + " was open to others (mode 0755); closed to 0700", nullptr},
      {"data folder made under a umask of 002",
       [](const fs::path& state) {
         const auto data = state.parent_path().parent_path();
         fs::create_directories(data);
         chmod(data.c_str(), 0775);
       },
       "", nullptr},
      {"a folder at xray.json",
       [&](const fs::path& state) {
         privateFolders(state);
         fs::create_directories(state / "xray.json" / "inside");
       },
       "[plugin] state dir: " + (state() / "xray.json").string() + " is a folder; kept aside as ",
       "xray.json.damaged-"},
      {"a dangling link at config.json",
       [&](const fs::path& state) {
         privateFolders(state);
         fs::create_symlink("/tmp/elsewhere", state / "config.json");
       },
       "[plugin] state dir: " + (state() / "config.json").string() + " is a link; kept aside as ",
       "config.json.damaged-"},
      {"another user's file at xray.json",
       [&](const fs::path& state) {
         privateFolders(state);
         std::ofstream(state / "xray.json") << "{}";
         ASSERT_EQ(chown((state / "xray.json").c_str(), 65534, 65534), 0);
       },
       "[plugin] state dir: " + (state() / "xray.json").string() +
           " is another user's file (uid 65534); kept aside as ",
       "xray.json.damaged-"},
      // Every connect failed for good on these.
      {"a link at QEL",
       [](const fs::path& state) {
         const auto data = state.parent_path().parent_path();
         fs::create_directories(data / "elsewhere");
         fs::create_directory_symlink(data / "elsewhere", data / "QEL");
       },
       "[plugin] state dir: " + state().parent_path().string() + " was a link; kept aside as ", nullptr},
      {"a file at tunnel",
       [](const fs::path& state) {
         fs::create_directories(state.parent_path());
         chmod(state.parent_path().c_str(), 0700);
         std::ofstream(state) << "x";
       },
       "[plugin] state dir: " + state().string() + " was no folder; kept aside as ", nullptr},
  };
  ProbeTargetsAnswer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state().parent_path().parent_path());
    c.prepare(state());
    const auto started = engine_->CallAndWait("startV2Ray", StartArguments());
    if (!started.ok) {
      ADD_FAILURE() << started.code << ": " << started.message;
      continue;  // the other cases still run
    }
    EXPECT_EQ(State(), "CONNECTED");
    if (!c.note.empty()) EXPECT_FALSE(engine_->LogLine(c.note).empty()) << c.note;
    EXPECT_TRUE(engine_->LogLine("state dir: refused").empty());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(state() / "xray.json")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(state() / "config.json")));
    if (c.aside) {
      size_t kept = 0;
      for (const auto& entry : fs::directory_iterator(state()))
        kept += entry.path().filename().string().rfind(c.aside, 0) == 0;
      EXPECT_EQ(kept, 1u);
    }
    ASSERT_TRUE(engine_->CallAndWait("stopV2Ray").ok);
    EXPECT_EQ(State(), "DISCONNECTED");
  }
}

TEST_F(SessionTest, RuntimeThatExitsEndsTheWaitAtOnce) {
  env_.Set(fake::kExit, "now");
  const auto reply = engine_->CallAndWait("startV2Ray", StartArguments());
  EXPECT_EQ(reply.code, "wintun_failed");
  const auto line = engine_->LogLine("[plugin] adapter wait: TIMED OUT in ");
  ASSERT_FALSE(line.empty());
  const auto ms = std::stoi(line.substr(line.rfind(' ') + 1));
  EXPECT_LT(ms, std::chrono::milliseconds(kPromptly).count()) << line;
}

TEST_F(SessionTest, SecondStartWhileConnectingIsAlreadyRunning) {
  ProbeTargetsAnswer();
  env_.Set(fake::kTunAfterMs, "1000");
  auto first = engine_->Begin("startV2Ray", StartArguments());
  const auto deadline = Clock::now() + qel::testing::kHangGuard;
  while (State() != "CONNECTING" && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  const auto second = engine_->CallAndWait("startV2Ray", StartArguments());
  EXPECT_EQ(second.code, "already_running");
  EXPECT_EQ(second.message, "stopV2Ray must be called before another startV2Ray.");
  ASSERT_TRUE(engine_->Wait(*first));
  EXPECT_TRUE(first->reply().ok) << first->reply().code;
  EXPECT_EQ(State(), "CONNECTED");
}

TEST_F(SessionTest, StopWithoutTunnelSendsFinalStatus) {
  engine_->ListenStatus();
  const auto stopped = engine_->CallAndWait("stopV2Ray");
  EXPECT_TRUE(stopped.ok);
  ASSERT_EQ(engine_->events().size(), 1u);
  EXPECT_EQ(engine_->events().back(),
            (EncodableList{"00:00:00", int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, "DISCONNECTED"}));
  EXPECT_FALSE(engine_->LogLine("[plugin] dns-leak: restored").empty());
}

// A stop wins over every start begun before it, whatever step the start
// is at: the start answers "aborted" and leaves nothing behind.
class SessionStopTest;

struct StopCase {
  const char* name;
  std::function<void(SessionStopTest&)> prepare;
  const char* config;
  const char* reached;  // the log line of the start's step; nullptr: its name lookup
  const char* logged;   // where the stop caught the start
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class SessionStopTest : public SessionTest, public ::testing::WithParamInterface<StopCase> {
 public:
  using SessionTest::env_;
  using SessionTest::NameServerSilent;
  using SessionTest::ProbeTargetsAnswer;
  using SessionTest::ProbeTargetsSilent;
};

TEST_P(SessionStopTest, StartAnswersAbortedAndLeavesNothing) {
  const auto& c = GetParam();
  c.prepare(*this);
  if (IsSkipped()) return;
  auto start = engine_->Begin("startV2Ray", StartArguments(c.config));
  if (c.reached) {
    ASSERT_TRUE(WaitForLog(c.reached)) << c.reached;
  } else {
    ASSERT_TRUE(WaitForNameLookup());
  }
  const auto stopped = Clock::now();
  ASSERT_TRUE(engine_->CallAndWait("stopV2Ray").ok);
  ASSERT_TRUE(engine_->Wait(*start));
  EXPECT_LT(Clock::now() - stopped, kPromptly);
  EXPECT_EQ(start->reply().code, "aborted");
  EXPECT_EQ(start->reply().message, "tunnel stopped during connect");
  EXPECT_FALSE(engine_->LogLine(c.logged).empty()) << c.logged;
  for (const char* blame : {"[plugin] QEL adapter did not appear", "[plugin] connectivity probe failed",
                            "[plugin] tunnel up"}) {
    EXPECT_TRUE(engine_->LogLine(blame).empty()) << blame;
  }
  ExpectNothingLeft();
  // Nor does anything come up later.
  std::this_thread::sleep_for(300ms);
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SessionStopTest,
    ::testing::Values(
        StopCase{"BeforeTheStateLock",
                 [](SessionStopTest& t) {
                   t.ProbeTargetsAnswer();
                   t.NameServerSilent();
                 },
                 kNamedConfig, nullptr, "[plugin] startV2Ray stopped before the runtime started"},
        StopCase{"DuringTheAdapterWait",
                 [](SessionStopTest& t) {
                   t.ProbeTargetsAnswer();
                   // The adapter never comes: the wait would run its 5 s.
                   unsetenv(fake::kTunAfterMs);
                 },
                 kConfig, "[plugin] startV2Ray remark=", "[plugin] startV2Ray stopped during the adapter wait"},
        StopCase{"DuringTheProbe", [](SessionStopTest& t) { t.ProbeTargetsSilent(); }, kConfig,
                 "[plugin] adapter wait: up in ", "[plugin] startV2Ray stopped during the connectivity probe"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, AbortedStartDoesNotMarkTheNextSession) {
  auto first = StartThenStopDuringProbe();
  ASSERT_TRUE(first);
  // The second session still waits for its adapter when the first one's
  // probe gets through.
  env_.Set(fake::kTunAfterMs, "2500");
  auto second = engine_->Begin("startV2Ray", StartArguments());
  LastTargetAnswers();
  ASSERT_TRUE(engine_->Wait(*first));
  EXPECT_EQ(first->reply().code, "aborted");
  ASSERT_TRUE(engine_->Wait(*second));
  EXPECT_TRUE(second->reply().ok) << second->reply().code;
  EXPECT_EQ(State(), "CONNECTED");
  EXPECT_EQ(Policy(kSmart), 1u);
}

TEST_F(SessionTest, StopLeavesAStartBegunAfterItAlone) {
  ProbeTargetsAnswer();
  // The start follows the stop at once, without waiting for its reply.
  auto stop = engine_->Begin("stopV2Ray");
  auto next = engine_->Begin("startV2Ray", StartArguments());
  ASSERT_TRUE(engine_->Wait(*stop));
  EXPECT_TRUE(stop->reply().ok);
  ASSERT_TRUE(engine_->Wait(*next));
  EXPECT_TRUE(next->reply().ok) << next->reply().code;
  EXPECT_EQ(State(), "CONNECTED");
  EXPECT_EQ(RuntimeChildren(), 1);
}

TEST_F(SessionTest, RuntimeThatDiesWhileConnectedEndsTheSession) {
  ProbeTargetsAnswer();
  RecordRuntime();
  engine_->ListenStatus();
  ASSERT_TRUE(engine_->CallAndWait("startV2Ray", StartArguments()).ok);
  const auto pid = RuntimePid();
  ASSERT_TRUE(pid);
  ASSERT_EQ(kill(*pid, SIGKILL), 0);
  const auto killed = Clock::now();
  const auto disconnected = [&] {
    return !engine_->events().empty() && engine_->events().back()[5] == EncodableValue("DISCONNECTED");
  };
  while (!disconnected() && Clock::now() - killed < qel::testing::kHangGuard) {
    engine_->WaitForEvents(engine_->events().size() + 1, 20ms);
  }
  ASSERT_TRUE(disconnected());
  EXPECT_LT(Clock::now() - killed, kPromptly);
  EXPECT_EQ(engine_->events().back(),
            (EncodableList{"00:00:00", int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, "DISCONNECTED"}));
  EXPECT_FALSE(engine_->LogLine("[plugin] qel-xray.exe ended by signal 9").empty());
  EXPECT_FALSE(engine_->LogLine("[plugin] qel-xray.exe ended while connected").empty());
  ExpectNothingLeft();

  const auto again = engine_->CallAndWait("startV2Ray", StartArguments());
  EXPECT_TRUE(again.ok) << again.code;
  EXPECT_EQ(State(), "CONNECTED");
}

TEST_F(SessionTest, DestroyingTheEngineDuringANameLookupDoesNotWaitForIt) {
  NameServerSilent();
  if (IsSkipped()) return;
  auto start = engine_->Begin("startV2Ray", StartArguments(kNamedConfig));
  ASSERT_TRUE(WaitForNameLookup());
  const auto began = Clock::now();
  engine_->Destroy();
  EXPECT_LT(Clock::now() - began, kPromptly);
  qel::testing::Settle();
  // The messenger's end answers the start with the empty reply: no success.
  ASSERT_TRUE(start->done());
  EXPECT_FALSE(start->reply().ok);
  EXPECT_EQ(RuntimeChildren(), 0);
}

// The number among the outbounds does not stop the engine, but the
// outbounds cannot be bound: the engine says so and launches them unbound,
// and the runtime refuses them.
TEST_F(SessionTest, ConfigThatCannotBeBoundIsSaidSo) {
  ProbeTargetsAnswer();
  const std::string config =
      R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.10","port":443}]}},42]})";
  const auto reply = engine_->CallAndWait("startV2Ray", StartArguments(config));
  EXPECT_EQ(reply.code, "wintun_failed");
  EXPECT_FALSE(
      engine_->LogLine("[plugin] WARN: could not bind xray outbounds to egress interface 'eth0'").empty());
  EXPECT_TRUE(engine_->LogLine("[plugin] bound xray outbounds").empty());
  EXPECT_FALSE(engine_->LogLine("[libxray] fake runtime: refused: outbound 0 is not bound").empty());
  ExpectNothingLeft();
}

TEST_F(SessionTest, OrphanSweepEndsStrayRuntimeAndLeftOverRoutes) {
  // An installation of its own, so that the sweep cannot reach the runtimes
  // of tests that run beside this one: the engine in the helper program
  // with a runtime next to it.
  const auto install = temp_.path() / "install";
  fs::create_directories(install);
  const auto helper = install / "session_helper";
  const auto runtime = install / kXrayExecutableName;
  fs::copy_file(QEL_SESSION_HELPER_PATH, helper);
  fs::copy_file(qel::testing::FakeRuntimeEnv::Path(), runtime);

  // What a process that died while connected leaves behind: its adapter
  // with routes, the runtime, and the DNS-leak lock.
  std::ofstream("/proc/sys/net/ipv6/conf/default/disable_ipv6") << "1";
  ASSERT_TRUE(qel::testing::Ip("tuntap add dev QEL mode tun"));
  ASSERT_TRUE(qel::testing::Ip("addr add 10.98.0.1/24 dev QEL"));
  ASSERT_TRUE(qel::testing::Ip("link set QEL up"));
  ASSERT_TRUE(qel::testing::Ip("route add 10.97.0.0/16 dev QEL"));
  const uint32_t adapter = if_nametoindex("QEL");
  int routes = 0;
  for (const auto& route : os::ReadIpv4Routes()) routes += route.interface_index == adapter;
  ASSERT_GE(routes, 2);
  const auto runtime_config = qel::testing::FakeRuntimeEnv::WriteConfig(install);
  unsetenv(fake::kTunAfterMs);
  const pid_t stray = Launch({runtime.string(), "-configPath", runtime_config.string()});
  // The same name elsewhere is somebody else's program.
  const pid_t namesake =
      Launch({qel::testing::FakeRuntimeEnv::Path(), "-configPath", runtime_config.string()});
  ASSERT_GT(stray, 0);
  ASSERT_GT(namesake, 0);
  ASSERT_EQ(StateDir().folder.path(), state());
  qel::testing::PrivateResolverBus resolver(temp_.path(), qel::testing::PrivateResolverBus::Resolver::kRunning);
  ASSERT_TRUE(resolver.ok());
  SetDnsLeakLock(true, nullptr);
  ASSERT_EQ(Policy(kSmart), 1u);

  int output = -1;
  const pid_t sweep = Launch({helper.string(), "sweep"}, &output);
  ASSERT_GT(sweep, 0);
  EXPECT_EQ(ReadAll(output), "initializeV2Ray (orphan sweep: killed 1 stray, purged " +
                                 std::to_string(routes) + " route(s))\n");
  waitpid(sweep, nullptr, 0);
  EXPECT_TRUE(ExitsWithin(stray, qel::testing::kHangGuard));
  EXPECT_FALSE(ExitsWithin(namesake, 100ms));
  kill(namesake, SIGKILL);
  waitpid(namesake, nullptr, 0);
  int left = 0;
  for (const auto& route : os::ReadIpv4Routes()) left += route.interface_index == adapter;
  EXPECT_EQ(left, 0);
  EXPECT_FALSE(Policy(kSmart));
  EXPECT_FALSE(Policy(kParallel));
  EXPECT_EQ(resolver.Calls().back(), "RevertLink " + std::to_string(adapter));
}

// A stalled bus (its daemon stopped) holds up the tunnel's workers only for
// the bound of the bus calls, and the platform thread not at all: every
// "getConnectionState" of the start's polls, the start's reply and the
// stop's all come while the bus is still stopped, and a poll is answered
// while the start waits on the bus.
TEST_F(SessionTest, StalledBusHoldsUpNeitherThePlatformThreadNorTheStop) {
  qel::testing::PrivateResolverBus resolver(temp_.path(), qel::testing::PrivateResolverBus::Resolver::kRunning);
  ASSERT_TRUE(resolver.ok());
  ProbeTargetsAnswer();
  qel::testing::StoppedProcess bus(resolver.daemon());
  ASSERT_TRUE(bus.stopped());
  auto start = engine_->Begin("startV2Ray", StartArguments());
  // The lock follows "CONNECTED" and logs what it met only once the bound
  // of its bus call is over: a poll that finds the session connected and
  // no such line after it was answered while the start waited on the bus.
  bool answered_during_the_wait = false;
  while (!start->done()) {
    ASSERT_TRUE(bus.still_stopped()) << "the start waited for the bus";
    const bool connected = State() == "CONNECTED";
    ASSERT_TRUE(bus.still_stopped()) << "getConnectionState waited for the bus";
    answered_during_the_wait |= connected && engine_->LogLine("[plugin] dns-leak: ").empty();
    qel::testing::RunUntil([&] { return start->done(); }, 20);
  }
  ASSERT_TRUE(start->reply().ok) << start->reply().code << ": " << start->reply().message;
  EXPECT_TRUE(bus.still_stopped());
  EXPECT_TRUE(answered_during_the_wait) << "no poll was answered while the start waited on the bus";
  EXPECT_EQ(State(), "CONNECTED");
  EXPECT_FALSE(engine_->LogLine("[plugin] dns-leak: ").empty());

  const auto stopped = engine_->CallAndWait("stopV2Ray");
  EXPECT_TRUE(stopped.ok);
  EXPECT_TRUE(bus.still_stopped()) << "the stop waited for the bus";
  EXPECT_EQ(State(), "DISCONNECTED");
  EXPECT_TRUE(resolver.Calls().empty());
}

// A resolver that refuses the lock at first (as polkit before its rules are
// read): the connected session tries again after a pause and the lock takes.
TEST_F(SessionTest, LockRefusedOnceIsTriedAgainAndTakes) {
  qel::testing::PrivateResolverBus resolver(temp_.path(), qel::testing::PrivateResolverBus::Resolver::kRunning, {1});
  ASSERT_TRUE(resolver.ok());
  ProbeTargetsAnswer();
  ASSERT_TRUE(engine_->CallAndWait("startV2Ray", StartArguments()).ok);
  ASSERT_TRUE(WaitForLog("[plugin] dns-leak: the lock took at try 2"));
  const auto link = std::to_string(if_nametoindex("QEL"));
  EXPECT_EQ(resolver.Calls(), (std::vector<std::string>{"SetLinkDNS " + link + " 1.1.1.1 refused",
                                                        "SetLinkDNS " + link + " 1.1.1.1",
                                                        "SetLinkDomains " + link + " .:routing",
                                                        "SetLinkDefaultRoute " + link + " true"}));
  ASSERT_TRUE(engine_->CallAndWait("stopV2Ray").ok);
  EXPECT_EQ(resolver.Calls().back(), "RevertLink " + link);
  ExpectDisconnectedAndClean();
}

// Without a resolver the connected session keeps trying, each pause longer
// than the last, and the engine's end stops the tries.
TEST_F(SessionTest, UnlockedSessionTriesAtGrowingPausesUntilTheEngineEnds) {
  qel::testing::PrivateResolverBus resolver(temp_.path(), qel::testing::PrivateResolverBus::Resolver::kAbsent);
  ASSERT_TRUE(resolver.ok());
  ProbeTargetsAnswer();
  ASSERT_TRUE(engine_->CallAndWait("startV2Ray", StartArguments()).ok);
  ASSERT_TRUE(WaitForLog("[plugin] dns-leak: trying the lock again in 2 s"));
  EXPECT_FALSE(engine_->LogLine("[plugin] dns-leak: trying the lock again in 1 s").empty());
  EXPECT_FALSE(engine_->LogLine("[plugin] dns-leak: systemd-resolved is not running").empty());
  EXPECT_EQ(State(), "CONNECTED");
  engine_->Destroy();
  EXPECT_EQ(RuntimeChildren(), 0);
  EXPECT_FALSE(Policy(kSmart));
  EXPECT_FALSE(fs::exists(temp_.path() / "registry" / kDnsLockMemoryFile));
}

// A start that comes while a stop's teardown still runs (here its release
// of the DNS-leak lock, held up by a stalled bus) waits for the teardown
// and then connects, rather than finding the old session and refusing.
TEST_F(SessionTest, StartDuringAStopsTeardownWaitsAndConnects) {
  qel::testing::PrivateResolverBus resolver(temp_.path(), qel::testing::PrivateResolverBus::Resolver::kRunning);
  ASSERT_TRUE(resolver.ok());
  ProbeTargetsAnswer();
  const auto first = engine_->CallAndWait("startV2Ray", StartArguments());
  ASSERT_TRUE(first.ok) << first.code << ": " << first.message;
  qel::testing::StoppedProcess bus(resolver.daemon());
  ASSERT_TRUE(bus.stopped());
  auto stop = engine_->Begin("stopV2Ray");
  // The runtime goes first; the release that follows waits on the bus.
  ASSERT_TRUE(qel::testing::RunUntil([] { return RuntimeChildren() == 0; }));
  auto start = engine_->Begin("startV2Ray", StartArguments());
  ASSERT_TRUE(engine_->Wait(*stop));
  EXPECT_TRUE(stop->reply().ok);
  ASSERT_TRUE(engine_->Wait(*start));
  EXPECT_TRUE(bus.still_stopped()) << "the teardown outlasted the bus calls' bound";
  EXPECT_TRUE(start->reply().ok) << start->reply().code << ": " << start->reply().message;
  EXPECT_EQ(State(), "CONNECTED");
}

// The engine against the real resolver, which it finds on the system bus
// where the machine has one (here the test's own, in its own /run). The
// card's DNS server and the tunnel's count what they are asked, and answer
// apart, so each lookup shows which one it reached.
constexpr char kCardDnsServer[] = "10.1.0.2";
constexpr char kCardAnswer[] = "192.0.2.1";
constexpr char kTunnelAnswer[] = "192.0.2.2";

class RealResolverTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (qel::testing::RealResolved::Package().empty()) GTEST_SKIP() << "systemd-resolved is not unpacked (.ci/setup)";
    // No bus named for the engine: it takes the system bus.
    unsetenv(os::ResolverLinks::kBusVariable);
    resolved_ = std::make_unique<qel::testing::RealResolved>(temp_.path());
    ASSERT_EQ(resolved_->failure(), "");
    ProbeTargetsAnswer();
    card_dns_ = std::make_unique<qel::testing::CountingDnsServer>(kCardDnsServer, kCardAnswer);
    tunnel_dns_ = std::make_unique<qel::testing::CountingDnsServer>(kTunnelDnsServer, kTunnelAnswer);
    ASSERT_TRUE(card_dns_->ok());
    ASSERT_TRUE(tunnel_dns_->ok());
    // As the card's network manager would set it.
    card_link_ = static_cast<int>(if_nametoindex("eth0"));
    ASSERT_TRUE(resolved_->SetLinkDns(card_link_, kCardDnsServer));
    ASSERT_TRUE(resolved_->WaitForDnsScope(card_link_, true));
  }
  void TearDown() override {
    SessionTest::TearDown();
    card_dns_.reset();
    tunnel_dns_.reset();
    resolved_.reset();
  }
  // A name never asked before, so that no answer comes from memory.
  std::string LookUp() { return qel::testing::LookUpThroughStub("leak-test-" + std::to_string(++lookups_) + ".example"); }
  // The tunnel link, once the runtime has given it an address, as a real
  // one does, and the resolver sends lookups through it.
  int TunnelLink() {
    const int link = static_cast<int>(if_nametoindex("QEL"));
    if (link == 0 || !qel::testing::Ip("addr add 10.99.0.1/24 dev QEL") ||
        !resolved_->WaitForDnsScope(link, true))
      return 0;
    return link;
  }
  // Every lookup of the moment reaches `answer`'s server and no other.
  void ExpectLookupsReachOnly(const char* answer) {
    const int card = card_dns_->queries();
    const int tunnel = tunnel_dns_->queries();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(LookUp(), answer);
    const bool through_tunnel = std::string(answer) == kTunnelAnswer;
    EXPECT_EQ(card_dns_->queries() > card, !through_tunnel) << "card's server: " << card_dns_->queries() - card;
    EXPECT_EQ(tunnel_dns_->queries() > tunnel, through_tunnel)
        << "tunnel's server: " << tunnel_dns_->queries() - tunnel;
  }
  std::string LockedDomain(int link) const { return "(" + std::to_string(link) + " \".\" true )"; }
  // An engine of its own process, with the runtime next to it, in folders
  // that another user may use too; the helper's path.
  fs::path Install() {
    chmod(temp_.path().c_str(), 0711);
    const auto install = temp_.path() / "install";
    fs::create_directories(install);
    chmod(install.c_str(), 0755);
    fs::copy_file(QEL_SESSION_HELPER_PATH, install / "session_helper");
    fs::copy_file(qel::testing::FakeRuntimeEnv::Path(), install / kXrayExecutableName);
    return install / "session_helper";
  }
  // The first `count` lines of a helper's output, as they come.
  static std::string ReadLines(int fd, int count) {
    std::string lines;
    for (char byte = 0; count > 0 && read(fd, &byte, 1) == 1;) {
      lines += byte;
      count -= byte == '\n';
    }
    close(fd);
    return lines;
  }

  std::unique_ptr<qel::testing::RealResolved> resolved_;
  std::unique_ptr<qel::testing::CountingDnsServer> card_dns_;
  std::unique_ptr<qel::testing::CountingDnsServer> tunnel_dns_;
  int card_link_ = 0;
  int lookups_ = 0;
};

TEST_F(RealResolverTest, LookupsStayOnTheTunnelWhileConnectedAndReturnAfterTheStop) {
  ExpectLookupsReachOnly(kCardAnswer);
  const std::string before = resolved_->Settings();

  const auto started = engine_->CallAndWait("startV2Ray", StartArguments());
  ASSERT_TRUE(started.ok) << started.code << ": " << started.message;
  EXPECT_FALSE(engine_->LogLine("[plugin] dns-leak: locked to tunnel DNS").empty());
  const int tunnel = TunnelLink();
  ASSERT_NE(tunnel, 0);
  EXPECT_NE(resolved_->Settings().find(LockedDomain(tunnel)), std::string::npos) << resolved_->Settings();
  ExpectLookupsReachOnly(kTunnelAnswer);

  ASSERT_TRUE(engine_->CallAndWait("stopV2Ray").ok);
  ASSERT_TRUE(resolved_->WaitForDnsScope(tunnel, false));
  EXPECT_EQ(resolved_->Settings(), before);
  ExpectLookupsReachOnly(kCardAnswer);
}

TEST_F(RealResolverTest, EngineKilledWhileConnectedIsUndoneByTheNextSweep) {
  const auto helper = Install();
  const std::string before = resolved_->Settings();

  int output = -1;
  const pid_t holder = Launch({helper.string(), "start-and-hold", kConfig}, &output);
  ASSERT_GT(holder, 0);
  ASSERT_EQ(ReadLines(output, 4), "ok\nCONNECTED\nadapter wait\ndns-leak: locked to tunnel DNS\n");
  const int tunnel = TunnelLink();
  ASSERT_NE(tunnel, 0);
  ExpectLookupsReachOnly(kTunnelAnswer);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_TRUE(fs::exists(temp_.path() / "registry" / kDnsLockMemoryFile));

  const pid_t sweep = Launch({helper.string(), "sweep"}, &output);
  ASSERT_GT(sweep, 0);
  EXPECT_EQ(ReadAll(output).rfind("initializeV2Ray (orphan sweep: ", 0), 0u);
  waitpid(sweep, nullptr, 0);
  ASSERT_TRUE(resolved_->WaitForDnsScope(tunnel, false));
  EXPECT_EQ(resolved_->Settings(), before);
  ExpectLookupsReachOnly(kCardAnswer);
  ExpectDisconnectedAndClean();
}

// The bus stopped at the lock's moment, as while the resolver restarts or
// the machine wakes: the connect still succeeds and the log says the bus
// did not answer (not that resolved does not run). Once the bus is back the
// engine tries again, the lock takes, and every lookup goes through the
// tunnel.
TEST_F(RealResolverTest, LockThatMetAStalledBusTakesOnceTheBusIsBack) {
  auto bus = std::make_unique<qel::testing::StoppedProcess>(resolved_->bus_daemon());
  ASSERT_TRUE(bus->stopped());
  const auto started = engine_->CallAndWait("startV2Ray", StartArguments());
  ASSERT_TRUE(started.ok) << started.code << ": " << started.message;
  EXPECT_FALSE(engine_->LogLine("[plugin] dns-leak: systemd-resolved did not take the tunnel link's DNS settings: "
                                "did not answer within 2 s")
                   .empty());
  EXPECT_TRUE(engine_->LogLine("is not running").empty());
  EXPECT_TRUE(bus->still_stopped());
  bus.reset();

  ASSERT_TRUE(WaitForLog("[plugin] dns-leak: the lock took at try "));
  const int tunnel = TunnelLink();
  ASSERT_NE(tunnel, 0);
  EXPECT_NE(resolved_->Settings().find(LockedDomain(tunnel)), std::string::npos) << resolved_->Settings();
  ExpectLookupsReachOnly(kTunnelAnswer);
  ASSERT_TRUE(engine_->CallAndWait("stopV2Ray").ok);
  ExpectDisconnectedAndClean();
}

// Not root but holding CAP_NET_ADMIN, as the README allows for the tunnel:
// the resolver's polkit check refuses the lock (no polkit runs here, as
// where none allows the actions). The tunnel comes up without it, the log
// names the refusal, and the resolver holds nothing of it.
TEST_F(RealResolverTest, LockRefusedToAUserWithoutRootIsNamedAndLeavesNothingSet) {
  if (!qel::testing::OpenTunDeviceToAllUsers()) GTEST_SKIP() << "no private mount namespace";
  const auto helper = Install();
  constexpr uid_t kNobody = 65534;
  const auto home = temp_.path() / "nobody";
  fs::create_directories(home);
  ASSERT_EQ(chown(home.c_str(), kNobody, kNobody), 0);
  setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
  setenv("QEL_REGISTRY_ROOT", (home / "registry").c_str(), 1);
  const std::string before = resolved_->Settings();

  int output = -1;
  const pid_t holder = Launch({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                               "--inh-caps=+net_admin", "--ambient-caps=+net_admin", helper.string(),
                               "start-and-hold", kConfig},
                              &output);
  setenv("XDG_DATA_HOME", (temp_.path() / "share").c_str(), 1);
  setenv("QEL_REGISTRY_ROOT", (temp_.path() / "registry").c_str(), 1);
  ASSERT_GT(holder, 0);
  EXPECT_EQ(ReadLines(output, 4),
            "ok\nCONNECTED\nadapter wait\ndns-leak: systemd-resolved did not take the tunnel link's DNS "
            "settings: refused: org.freedesktop.DBus.Error.AccessDenied: Permission denied\n");
  EXPECT_NE(if_nametoindex("QEL"), 0u);
  EXPECT_EQ(resolved_->Settings(), before);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

TEST_F(SessionTest, OrphanSweepIsSkippedWhileConnected) {
  ProbeTargetsAnswer();
  ASSERT_TRUE(engine_->CallAndWait("startV2Ray", StartArguments()).ok);
  EXPECT_TRUE(engine_->Call("initializeV2Ray").IsNull());
  EXPECT_FALSE(engine_->LogLine("[plugin] initializeV2Ray (tunnel active, sweep skipped)").empty());
  EXPECT_EQ(State(), "CONNECTED");
  EXPECT_TRUE(AdapterPresent());
}

TEST_F(SessionTest, OutsideTunnelCheckUsesTheEgressInterface) {
  testing::Listener outside(0);
  ASSERT_TRUE(outside.ok());
  const EncodableValue check = EncodableMap{
      {"url", "http://127.0.0.1:" + std::to_string(outside.port()) + "/"}, {"timeoutMs", int64_t{500}}};
  EXPECT_EQ(engine_->Call("checkOutsideTunnel", check), EncodableValue(true));
  EXPECT_EQ(engine_->Call("checkOutsideTunnel", EncodableMap{{"timeoutMs", 1.5}}), EncodableValue(false));
  EXPECT_EQ(engine_->Call("checkOutsideTunnel"), EncodableValue(false));
  ProbeTargetsAnswer();
  ASSERT_TRUE(engine_->CallAndWait("startV2Ray", StartArguments()).ok);
  // Bound to eth0 now, the connect cannot take the loopback way.
  EXPECT_EQ(engine_->Call("checkOutsideTunnel", check), EncodableValue(false));
}

TEST_F(SessionTest, DelayIsThePreviousMeasurementOfTheSession) {
  httplib::Server server;
  server.Get("/generate_204", [](const httplib::Request&, httplib::Response& response) {
    response.status = 204;
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const EncodableValue url =
      EncodableMap{{"url", "http://127.0.0.1:" + std::to_string(port) + "/generate_204"}};
  EXPECT_EQ(engine_->Call("getServerDelay", url), EncodableValue(int64_t{-1}));
  ProbeTargetsAnswer();
  ASSERT_TRUE(engine_->CallAndWait("startV2Ray", StartArguments()).ok);
  // The first call of a session starts a measurement and answers the
  // previous one: none yet.
  EXPECT_EQ(engine_->Call("getConnectedServerDelay", url), EncodableValue(int64_t{-1}));
  int64_t delay = -1;
  const auto deadline = Clock::now() + qel::testing::kHangGuard;
  while (delay < 1 && Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    delay = std::get<int64_t>(engine_->Call("getServerDelay", url));
  }
  EXPECT_GE(delay, 1);
  EXPECT_FALSE(engine_->LogLine("[plugin] ping http://127.0.0.1:").empty());
  ASSERT_TRUE(engine_->CallAndWait("stopV2Ray").ok);
  EXPECT_EQ(engine_->Call("getServerDelay", url), EncodableValue(int64_t{-1}));
  server.stop();
  serving.join();
}

TEST_F(SessionTest, OnlyOneDelayMeasurementRunsAtATime) {
  // A listener that never answers: the measurement started by the first
  // call still runs at the second, which starts none and answers -1.
  testing::Listener silent(0);
  ASSERT_TRUE(silent.ok());
  ProbeTargetsAnswer();
  ASSERT_TRUE(engine_->CallAndWait("startV2Ray", StartArguments()).ok);
  const EncodableValue url =
      EncodableMap{{"url", "http://127.0.0.1:" + std::to_string(silent.port()) + "/generate_204"}};
  EXPECT_EQ(engine_->Call("getConnectedServerDelay", url), EncodableValue(int64_t{-1}));
  EXPECT_EQ(engine_->Call("getServerDelay", url), EncodableValue(int64_t{-1}));
  EXPECT_TRUE(engine_->LogLine("[plugin] ping ").empty());
}

TEST_F(SessionTest, WithoutRuntimeOrAdminRightsTheStartFails) {
  // The helper lives in a folder without the runtime stand-in.
  int output = -1;
  const pid_t missing = Launch({QEL_SESSION_HELPER_PATH, "start", kConfig}, &output);
  ASSERT_GT(missing, 0);
  EXPECT_EQ(ReadAll(output),
            "missing_runtime\tCould not locate qel-xray.exe next to the application. Reinstall the app.\n"
            "DISCONNECTED\nno adapter wait\n");
  waitpid(missing, nullptr, 0);
  const pid_t unprivileged = Launch({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                     "--clear-groups", "--inh-caps=-all", QEL_SESSION_HELPER_PATH, "start", kConfig},
                                    &output);
  ASSERT_GT(unprivileged, 0);
  EXPECT_EQ(ReadAll(output),
            "no_admin\tWindows tunnel requires administrator privileges so WinTUN can install its "
            "virtual adapter.\nDISCONNECTED\nno adapter wait\n");
  waitpid(unprivileged, nullptr, 0);
}

// A user other than root that holds CAP_NET_ADMIN: the engine hands it on
// to the runtime, which then makes its TUN device; where it cannot be handed
// on, or the TUN device node is root's alone, the start is refused at once.
struct CapabilityCase {
  const char* name;
  const char* capabilities;  // for setpriv's inheritable and ambient sets
  const char* mode;          // of the session helper
  bool (*tun_device)();      // who may open the TUN device node
  const char* output;
};

void PrintTo(const CapabilityCase& c, std::ostream* out) { *out << c.name; }

class SessionCapabilityTest : public SessionTest, public ::testing::WithParamInterface<CapabilityCase> {};

TEST_P(SessionCapabilityTest, NonRootUser) {
  const auto& c = GetParam();
  ProbeTargetsAnswer();
  if (!c.tun_device()) GTEST_SKIP() << "no private mount namespace";
  // An installation and folders that the other user may use.
  constexpr uid_t kNobody = 65534;
  chmod(temp_.path().c_str(), 0711);
  const auto install = temp_.path() / "install";
  const auto home = temp_.path() / "nobody";
  for (const auto& folder : {install, home}) {
    fs::create_directories(folder);
    chmod(folder.c_str(), 0755);
  }
  ASSERT_EQ(chown(home.c_str(), kNobody, kNobody), 0);
  fs::copy_file(QEL_SESSION_HELPER_PATH, install / "session_helper");
  fs::copy_file(qel::testing::FakeRuntimeEnv::Path(), install / kXrayExecutableName);
  setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
  setenv("QEL_REGISTRY_ROOT", (home / "registry").c_str(), 1);
  int output = -1;
  const pid_t helper = Launch({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                               std::string("--inh-caps=") + c.capabilities,
                               std::string("--ambient-caps=") + c.capabilities,
                               (install / "session_helper").string(), c.mode, kConfig},
                              &output);
  setenv("XDG_DATA_HOME", (temp_.path() / "share").c_str(), 1);
  setenv("QEL_REGISTRY_ROOT", (temp_.path() / "registry").c_str(), 1);
  ASSERT_GT(helper, 0);
  EXPECT_EQ(ReadAll(output), c.output);
  int status = 0;
  waitpid(helper, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A refusal comes at once, before any adapter wait: the helper says whether
// the start went that far.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionCapabilityTest,
    ::testing::Values(
        CapabilityCase{"HoldingNetAdminConnects", "+net_admin", "start-holding-net-admin",
                       qel::testing::OpenTunDeviceToAllUsers, "ok\nCONNECTED\nadapter wait\n"},
        CapabilityCase{"NetAdminThatCannotBeHandedOnIsNoAdmin", "+net_admin,+setpcap", "start-unable-to-pass-on",
                       qel::testing::OpenTunDeviceToAllUsers,
                       "no_admin\tWindows tunnel requires administrator privileges so WinTUN can install its "
                       "virtual adapter.\nDISCONNECTED\nno adapter wait\n"},
        CapabilityCase{"NetAdminWithoutTheRightToOpenTheTunDeviceIsNoAdmin", "+net_admin",
                       "start-holding-net-admin", qel::testing::RestrictTunDeviceToRoot,
                       "no_admin\tWindows tunnel requires administrator privileges so WinTUN can install its "
                       "virtual adapter.\nDISCONNECTED\nno adapter wait\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarn
