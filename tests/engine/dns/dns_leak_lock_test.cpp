#include "engine/dns_leak_lock.h"

#include <net/if.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/os/private_files.h"
#include "engine/os/resolver_links.h"
#include "session/engine_harness.h"
#include "support/fake_resolved/private_bus.h"
#include "support/fake_resolved/stopped_process.h"
#include "support/netns/netns.h"
#include "support/temp_dir/temp_dir.h"
#include "support/tied_child/tied_child.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using os::Hive;
using os::RegistryValue;
using qel::testing::PrivateResolverBus;

constexpr char kSmart[] = "DisableSmartNameResolution";
constexpr char kParallel[] = "DisableParallelAandAAAA";
constexpr char kNoEffect[] =
    "dns-leak: systemd-resolved is not running: the lock has no effect on this system";
constexpr char kMemoryDamaged[] =
    "dns-leak: restore failed: the memory of the earlier policy does not parse";

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DnsLeakLockTest : public ::testing::Test {
 protected:
  // A fresh object each time, as a new engine process would make one.
  DnsLeakLock Lock() const { return DnsLeakLock(registry_, memory_); }
  std::optional<RegistryValue> Value(const char* name) const {
    return registry_.Read(Hive::kLocalMachine, kDnsPolicyKey, name);
  }
  void ExpectLastLog(const std::string& message) {
    const auto lines = log_.Snapshot();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(EndsWith(lines.back(), " [plugin] " + message)) << lines.back();
  }
  bool Logged(const std::string& message) const {
    for (const std::string& line : log_.Snapshot())
      if (EndsWith(line, " [plugin] " + message)) return true;
    return false;
  }

  qel::testing::TempDir temp_;
  os::Registry registry_{temp_.path() / "registry"};
  fs::path memory_ = registry_.root() / kDnsLockMemoryFile;
  LogBuffer log_;
};

TEST_F(DnsLeakLockTest, WithoutResolverLockSaysItHasNoEffectAndReleaseDeletesWhatItCreated) {
  Lock().Set(true, &log_);
  ExpectLastLog(kNoEffect);
  // The registry stand-in keeps its values all the same.
  EXPECT_EQ(Value(kSmart), RegistryValue(uint32_t{1}));
  EXPECT_EQ(Value(kParallel), RegistryValue(uint32_t{1}));
  Lock().Set(false, &log_);
  ExpectLastLog("dns-leak: restored");
  EXPECT_FALSE(Value(kSmart));
  EXPECT_FALSE(Value(kParallel));
  EXPECT_FALSE(fs::exists(memory_));
}

TEST_F(DnsLeakLockTest, ReleasePutsBackEarlierValues) {
  ASSERT_TRUE(registry_.Write(Hive::kLocalMachine, kDnsPolicyKey, kSmart, uint32_t{0}));
  ASSERT_TRUE(registry_.Write(Hive::kLocalMachine, kDnsPolicyKey, "Other", std::string("keep")));
  Lock().Set(true, &log_);
  EXPECT_EQ(Value(kSmart), RegistryValue(uint32_t{1}));
  Lock().Set(false, &log_);
  EXPECT_EQ(Value(kSmart), RegistryValue(uint32_t{0}));
  EXPECT_FALSE(Value(kParallel));
  EXPECT_EQ(registry_.ReadString(Hive::kLocalMachine, kDnsPolicyKey, "Other"), "keep");
}

TEST_F(DnsLeakLockTest, SecondLockKeepsTheFirstMemory) {
  ASSERT_TRUE(registry_.Write(Hive::kLocalMachine, kDnsPolicyKey, kParallel, std::string("admin")));
  Lock().Set(true, &log_);
  // As after a crash while locked: the next lock must not take the locked
  // values for the earlier ones.
  Lock().Set(true, &log_);
  Lock().Set(false, &log_);
  EXPECT_EQ(Value(kParallel), RegistryValue(std::string("admin")));
  EXPECT_FALSE(Value(kSmart));
}

// A start remembers the policy while its runtime starts; the lock after the
// probe uses that memory, and a start that fails before it forgets it.
TEST_F(DnsLeakLockTest, PreparedMemoryChangesNothingUntilTheLock) {
  ASSERT_TRUE(registry_.Write(Hive::kLocalMachine, kDnsPolicyKey, kParallel, std::string("admin")));
  Lock().Prepare(&log_);
  EXPECT_TRUE(fs::exists(memory_));
  EXPECT_EQ(Value(kParallel), RegistryValue(std::string("admin")));
  EXPECT_FALSE(Value(kSmart));
  Lock().Set(false, &log_);
  ExpectLastLog("dns-leak: restored");
  EXPECT_FALSE(fs::exists(memory_));
  EXPECT_EQ(Value(kParallel), RegistryValue(std::string("admin")));
  EXPECT_FALSE(Value(kSmart));

  Lock().Prepare(&log_);
  Lock().Set(true, &log_);
  EXPECT_EQ(Value(kParallel), RegistryValue(uint32_t{1}));
  EXPECT_EQ(Value(kSmart), RegistryValue(uint32_t{1}));
  Lock().Set(false, &log_);
  EXPECT_EQ(Value(kParallel), RegistryValue(std::string("admin")));
  EXPECT_FALSE(Value(kSmart));
  EXPECT_FALSE(fs::exists(memory_));
}

TEST_F(DnsLeakLockTest, ReleaseTwiceLogsTwiceAndLeavesNoValues) {
  Lock().Set(true, &log_);
  Lock().Set(false, &log_);
  Lock().Set(false, &log_);
  const auto lines = log_.Snapshot();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(EndsWith(lines[1], "dns-leak: restored"));
  EXPECT_TRUE(EndsWith(lines[2], "dns-leak: restored"));
  EXPECT_FALSE(Value(kSmart));
  EXPECT_FALSE(Value(kParallel));
}

TEST_F(DnsLeakLockTest, ReleaseWithoutLockLeavesOthersValues) {
  ASSERT_TRUE(registry_.Write(Hive::kLocalMachine, kDnsPolicyKey, kSmart, uint32_t{1}));
  Lock().Set(false, &log_);
  ExpectLastLog("dns-leak: restored");
  EXPECT_EQ(Value(kSmart), RegistryValue(uint32_t{1}));
}

TEST_F(DnsLeakLockTest, RegistryFailureIsLoggedAndTheMemoryWaits) {
  std::ofstream(temp_.path() / "broken") << "not a folder";
  DnsLeakLock broken(os::Registry(temp_.path() / "broken"), memory_);
  broken.Set(true, &log_);
  const auto lines = log_.Snapshot();
  ASSERT_EQ(lines.size(), 2u);
  // The log names the registry root that cannot be written, and why.
  EXPECT_TRUE(EndsWith(lines[0], "dns-leak: open policy key failed: " + (temp_.path() / "broken").string() +
                                     " is not a folder"))
      << lines[0];
  EXPECT_TRUE(EndsWith(lines[1], kNoEffect)) << lines[1];
  // The memory waits for a release that can put the values back.
  EXPECT_TRUE(fs::exists(memory_));
  Lock().Set(false, &log_);
  ExpectLastLog("dns-leak: restored");
  EXPECT_FALSE(fs::exists(memory_));
}

TEST_F(DnsLeakLockTest, FailedRestoreKeepsMemoryForNextRelease) {
  ASSERT_TRUE(registry_.Write(Hive::kLocalMachine, kDnsPolicyKey, kSmart, uint32_t{0}));
  Lock().Set(true, &log_);
  const auto key_folder = registry_.root() / "HKEY_LOCAL_MACHINE" / "SOFTWARE" / "Policies" /
                          "Microsoft" / "Windows NT" / "DNSClient";
  ASSERT_TRUE(fs::is_directory(key_folder));
  // A file where the key belongs: nothing can be written to it.
  fs::remove_all(key_folder);
  std::ofstream(key_folder) << "in the way";
  Lock().Set(false, &log_);
  ExpectLastLog("dns-leak: open policy key failed: " + key_folder.string() + " is not a folder");
  EXPECT_TRUE(fs::exists(memory_));
  fs::remove(key_folder);
  Lock().Set(false, &log_);
  ExpectLastLog("dns-leak: restored");
  EXPECT_EQ(Value(kSmart), RegistryValue(uint32_t{0}));
}

// A memory that does not parse is a failure, never "restored": the values
// stay for a later release, which restores them once the memory reads again.
struct DamagedCase {
  const char* name;
  const char* text;
};

void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

class DamagedMemory : public DnsLeakLockTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedMemory, ReleaseLogsAFailureAndALaterReleaseRestores) {
  ASSERT_TRUE(registry_.Write(Hive::kLocalMachine, kDnsPolicyKey, kSmart, uint32_t{0}));
  Lock().Set(true, &log_);
  const std::string good = Slurp(memory_);
  ASSERT_FALSE(good.empty());
  ASSERT_TRUE(os::WritePrivateFile(memory_, GetParam().text));

  Lock().Set(false, &log_);
  ExpectLastLog(kMemoryDamaged);
  EXPECT_EQ(Value(kSmart), RegistryValue(uint32_t{1}));
  EXPECT_EQ(Value(kParallel), RegistryValue(uint32_t{1}));
  EXPECT_EQ(Slurp(memory_), GetParam().text);

  ASSERT_TRUE(os::WritePrivateFile(memory_, good));
  Lock().Set(false, &log_);
  ExpectLastLog("dns-leak: restored");
  EXPECT_EQ(Value(kSmart), RegistryValue(uint32_t{0}));
  EXPECT_FALSE(Value(kParallel));
  EXPECT_FALSE(fs::exists(memory_));
}

// Nor does a damaged memory switch the protection off for good: a lock puts
// it aside for a person to look at and locks afresh. The values it finds
// locked are the lost lock's own, so the release deletes them.
TEST_P(DamagedMemory, LockKeepsItAsideAndLocksAnew) {
  ASSERT_TRUE(registry_.Write(Hive::kLocalMachine, kDnsPolicyKey, kSmart, uint32_t{0}));
  Lock().Set(true, &log_);
  ASSERT_TRUE(os::WritePrivateFile(memory_, GetParam().text));
  ASSERT_TRUE(registry_.Write(Hive::kLocalMachine, kDnsPolicyKey, "Other", std::string("keep")));

  Lock().Set(true, &log_);
  const auto lines = log_.Snapshot();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(EndsWith(lines[lines.size() - 2],
                       " [plugin] dns-leak: the earlier policy cannot be restored: its memory does not "
                       "parse (kept as dns-lock.json.damaged)"))
      << lines[lines.size() - 2];
  ExpectLastLog(kNoEffect);
  EXPECT_EQ(Slurp(memory_.string() + kDamagedSuffix), GetParam().text);
  EXPECT_NE(Slurp(memory_), GetParam().text);
  EXPECT_EQ(Value(kSmart), RegistryValue(uint32_t{1}));
  EXPECT_EQ(Value(kParallel), RegistryValue(uint32_t{1}));

  Lock().Set(false, &log_);
  ExpectLastLog("dns-leak: restored");
  EXPECT_FALSE(Value(kSmart));
  EXPECT_FALSE(Value(kParallel));
  EXPECT_EQ(registry_.ReadString(Hive::kLocalMachine, kDnsPolicyKey, "Other"), "keep");
  EXPECT_FALSE(fs::exists(memory_));
  EXPECT_TRUE(fs::exists(memory_.string() + kDamagedSuffix));
}

INSTANTIATE_TEST_SUITE_P(
    Memories, DamagedMemory,
    ::testing::Values(
        DamagedCase{"empty", ""}, DamagedCase{"cut_short", "{\"link\":0,\"policy\":{\"DisableSmartNam"},
        DamagedCase{"not_json", "not json"}, DamagedCase{"top_level_array", "[]"},
        DamagedCase{"value_missing", R"({"link":0,"policy":{"DisableSmartNameResolution":{"dword":0}}})"},
        DamagedCase{"negative_dword",
                    R"({"link":0,"policy":{"DisableSmartNameResolution":{"dword":-1},"DisableParallelAandAAAA":null}})"},
        DamagedCase{"link_as_text",
                    R"({"link":"7","policy":{"DisableSmartNameResolution":null,"DisableParallelAandAAAA":null}})"}),
    [](const auto& info) { return std::string(info.param.name); });

// What stands at the memory's name and is no file of ours is named as what
// it is, never read: the release leaves it and the lock in place, and the
// next lock sets it aside and starts afresh.
TEST_F(DnsLeakLockTest, ForeignEntryAtTheMemoryIsNamedLeftByTheReleaseAndSetAsideByTheLock) {
  const struct {
    const char* name;
    std::function<void(const fs::path& memory, const fs::path& elsewhere)> put;
    std::string cause;
  } cases[] = {
      {"a link", [](const fs::path& memory, const fs::path& elsewhere) { fs::create_symlink(elsewhere, memory); },
       "a link"},
      {"a folder", [](const fs::path& memory, const fs::path&) { fs::create_directory(memory); }, "a folder"},
      {"another user's file",
       [](const fs::path& memory, const fs::path& elsewhere) {
         fs::copy_file(elsewhere, memory);
         ASSERT_EQ(chown(memory.c_str(), 65534, 65534), 0);
       },
       "another user's file (uid 65534)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lock().Set(true, &log_);
    const auto elsewhere = temp_.path() / "elsewhere.json";
    fs::remove_all(elsewhere);
    fs::rename(memory_, elsewhere);
    const std::string earlier = Slurp(elsewhere);
    c.put(memory_, elsewhere);
    const auto kind = fs::symlink_status(memory_).type();
    Lock().Set(false, &log_);
    ExpectLastLog("dns-leak: restore failed: the memory of the earlier policy " + memory_.string() + " is " +
                  c.cause);
    EXPECT_EQ(fs::symlink_status(memory_).type(), kind);
    EXPECT_EQ(Value(kSmart), RegistryValue(uint32_t{1}));
    Lock().Set(true, &log_);
    EXPECT_TRUE(Logged("dns-leak: the earlier policy cannot be restored: its memory " + memory_.string() +
                              " is " + c.cause + " (kept as " + kDnsLockMemoryFile + kDamagedSuffix + ")"));
    EXPECT_EQ(fs::symlink_status(memory_.string() + kDamagedSuffix).type(), kind);
    EXPECT_EQ(Slurp(elsewhere), earlier);
    Lock().Set(false, &log_);
    ExpectLastLog("dns-leak: restored");
    EXPECT_FALSE(Value(kSmart));
    fs::remove_all(memory_.string() + kDamagedSuffix);
  }
}

TEST_F(DnsLeakLockTest, LockMovesAMemoryThatIsALinkAsideWithoutFollowingIt) {
  const auto elsewhere = temp_.path() / "elsewhere.json";
  std::ofstream(elsewhere) << "somebody else's";
  fs::create_directories(memory_.parent_path());
  fs::create_symlink(elsewhere, memory_);
  Lock().Set(true, &log_);
  EXPECT_TRUE(fs::is_symlink(memory_.string() + kDamagedSuffix));
  EXPECT_EQ(Slurp(elsewhere), "somebody else's");
  EXPECT_FALSE(fs::is_symlink(memory_));
  EXPECT_EQ(Value(kSmart), RegistryValue(uint32_t{1}));
}

TEST_F(DnsLeakLockTest, NothingIsLockedWithoutAPlaceToRemember) {
  std::ofstream(temp_.path() / "file") << "not a folder";
  DnsLeakLock(registry_, temp_.path() / "file" / kDnsLockMemoryFile).Set(true, &log_);
  ExpectLastLog("dns-leak: cannot keep the earlier policy: " + (temp_.path() / "file").string() + " is not a folder");
  EXPECT_FALSE(Value(kSmart));
}

TEST_F(DnsLeakLockTest, WorksWithoutLog) {
  Lock().Set(true, nullptr);
  EXPECT_EQ(Value(kSmart), RegistryValue(uint32_t{1}));
  Lock().Set(false, nullptr);
  EXPECT_FALSE(Value(kSmart));
}

TEST_F(DnsLeakLockTest, EngineLockKeepsItsMemoryBesideTheMachineWideKeys) {
  setenv("QEL_REGISTRY_ROOT", registry_.root().c_str(), 1);
  setenv("XDG_DATA_HOME", (temp_.path() / "share").c_str(), 1);
  SetDnsLeakLock(true, &log_);
  EXPECT_TRUE(fs::exists(memory_));
  EXPECT_FALSE(fs::exists(temp_.path() / "share" / "QEL" / "tunnel" / kDnsLockMemoryFile));
  EXPECT_EQ(fs::status(memory_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Value(kSmart), RegistryValue(uint32_t{1}));
  SetDnsLeakLock(false, &log_);
  EXPECT_FALSE(Value(kSmart));
  EXPECT_FALSE(fs::exists(memory_));
  unsetenv("QEL_REGISTRY_ROOT");
  unsetenv("XDG_DATA_HOME");
}

// The real protection, against the resolver stand-in on a bus of the test's
// own, with a tunnel link "QEL" in the test's own network namespace.
class ResolverLockTest : public qel::testing::NetnsTest {
 protected:
  void SetUp() override {
    NetnsTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(tunnel_->ok());
    link_ = std::to_string(if_nametoindex("QEL"));
    ASSERT_NE(link_, "0");
    ASSERT_TRUE(bus_.ok());
    setenv("QEL_REGISTRY_ROOT", (temp_.path() / "registry").c_str(), 1);
    setenv("XDG_DATA_HOME", (temp_.path() / "share").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QEL_REGISTRY_ROOT");
    unsetenv("XDG_DATA_HOME");
  }
  std::vector<std::string> Locked() const {
    return {"SetLinkDNS " + link_ + " 1.1.1.1", "SetLinkDomains " + link_ + " .:routing",
            "SetLinkDefaultRoute " + link_ + " true"};
  }
  std::string Reverted() const { return "RevertLink " + link_; }
  // A call of the test's own (a revert of the loopback link): once it is
  // answered, so is every call that reached the resolver before it, as the
  // engine's calls did that waited out their bound on the bus.
  static constexpr char kCatchUpCall[] = "RevertLink 1";
  void CatchUpWithTheResolver() {
    auto connection = os::ResolverLinks::Connect();
    const auto* links = std::get_if<std::unique_ptr<os::ResolverLinks>>(&connection);
    ASSERT_TRUE(links);
    EXPECT_FALSE((*links)->Revert(1));
  }
  std::optional<uint32_t> Policy(const char* name) const {
    return os::Registry(temp_.path() / "registry").ReadDword(Hive::kLocalMachine, kDnsPolicyKey, name);
  }
  void ExpectLastLog(const std::string& message) {
    const auto lines = log_.Snapshot();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(EndsWith(lines.back(), " [plugin] " + message)) << lines.back();
  }

  qel::testing::TempDir temp_;
  std::unique_ptr<qel::testing::TunDevice> tunnel_ = std::make_unique<qel::testing::TunDevice>("QEL");
  PrivateResolverBus bus_{temp_.path(), PrivateResolverBus::Resolver::kRunning};
  std::string link_;
  LogBuffer log_;
};

TEST_F(ResolverLockTest, LockRoutesAllLookupsThroughTheTunnelLinkAndReleaseRevertsIt) {
  EXPECT_TRUE(SetDnsLeakLock(true, &log_));
  ExpectLastLog("dns-leak: locked to tunnel DNS");
  EXPECT_EQ(bus_.Calls(), Locked());
  SetDnsLeakLock(false, &log_);
  ExpectLastLog("dns-leak: restored");
  auto expected = Locked();
  expected.push_back(Reverted());
  EXPECT_EQ(bus_.Calls(), expected);
  EXPECT_FALSE(Policy(kSmart));
}

TEST_F(ResolverLockTest, LockAfterAPreparedMemoryRemembersItsLink) {
  PrepareDnsLeakLock(&log_);
  EXPECT_TRUE(bus_.Calls().empty());
  SetDnsLeakLock(true, &log_);
  ExpectLastLog("dns-leak: locked to tunnel DNS");
  EXPECT_EQ(bus_.Calls(), Locked());
  SetDnsLeakLock(false, &log_);
  ExpectLastLog("dns-leak: restored");
  EXPECT_EQ(bus_.Calls().back(), Reverted());
}

TEST_F(ResolverLockTest, ReleaseAfterTheLinkIsGoneStillRevertsIt) {
  SetDnsLeakLock(true, &log_);
  // As in a teardown: the runtime, and with it the link, ends first.
  tunnel_.reset();
  SetDnsLeakLock(false, &log_);
  ExpectLastLog("dns-leak: restored");
  EXPECT_EQ(bus_.Calls().back(), Reverted());
}

TEST_F(ResolverLockTest, LinkThatIsNowSomebodyElsesIsLeftAlone) {
  SetDnsLeakLock(true, &log_);
  ASSERT_TRUE(qel::testing::Ip("link set QEL name other0"));
  SetDnsLeakLock(false, &log_);
  ExpectLastLog("dns-leak: restored");
  EXPECT_EQ(bus_.Calls(), Locked());
  EXPECT_FALSE(Policy(kSmart));
}

TEST_F(ResolverLockTest, DamagedMemoryIsKeptAsideAndTheNextLockTakesEffect) {
  SetDnsLeakLock(true, &log_);
  const auto memory = temp_.path() / "registry" / kDnsLockMemoryFile;
  ASSERT_TRUE(os::WritePrivateFile(memory, "{\"link\":"));
  SetDnsLeakLock(true, &log_);
  ExpectLastLog("dns-leak: locked to tunnel DNS");
  auto expected = Locked();
  for (const auto& call : Locked()) expected.push_back(call);
  EXPECT_EQ(bus_.Calls(), expected);
  EXPECT_EQ(Policy(kSmart), 1u);
  SetDnsLeakLock(false, &log_);
  ExpectLastLog("dns-leak: restored");
  EXPECT_EQ(bus_.Calls().back(), Reverted());
  EXPECT_FALSE(Policy(kSmart));
  EXPECT_FALSE(Policy(kParallel));
  std::ifstream aside(memory.string() + kDamagedSuffix);
  std::string kept;
  std::getline(aside, kept);
  EXPECT_EQ(kept, "{\"link\":");
}

TEST_F(ResolverLockTest, BusWithoutResolverSaysTheLockHasNoEffect) {
  const auto folder = temp_.path() / "quiet";
  fs::create_directories(folder);
  PrivateResolverBus quiet(folder, PrivateResolverBus::Resolver::kAbsent);
  ASSERT_TRUE(quiet.ok());
  // Not taken: a session tries again while connected.
  EXPECT_FALSE(SetDnsLeakLock(true, &log_));
  ExpectLastLog(kNoEffect);
  EXPECT_EQ(Policy(kSmart), 1u);
  SetDnsLeakLock(false, &log_);
  ExpectLastLog("dns-leak: restored");
  EXPECT_FALSE(Policy(kSmart));
}

// A resolver that refuses one of the three settings (as the real one
// refuses a caller that is not root and that polkit does not allow): the
// log names its answer, and what it had taken already is reverted, never
// left half set.
class RefusedLockTest : public ResolverLockTest, public ::testing::WithParamInterface<int> {};

TEST_P(RefusedLockTest, LogsTheRefusalAndRevertsWhatWasTaken) {
  const int refused = GetParam();
  const auto folder = temp_.path() / "refusing";
  fs::create_directories(folder);
  PrivateResolverBus refusing(folder, PrivateResolverBus::Resolver::kRunning, {refused});
  ASSERT_TRUE(refusing.ok());
  SetDnsLeakLock(true, &log_);
  ExpectLastLog(
      "dns-leak: systemd-resolved did not take the tunnel link's DNS settings: "
      "refused: org.freedesktop.DBus.Error.AccessDenied: Permission denied");
  const auto locked = Locked();
  std::vector<std::string> expected(locked.begin(), locked.begin() + refused);
  expected.back() += " refused";
  if (refused > 1) expected.push_back(Reverted());
  EXPECT_EQ(refusing.Calls(), expected);

  SetDnsLeakLock(false, &log_);
  ExpectLastLog("dns-leak: restored");
  EXPECT_EQ(refusing.Calls().back(), Reverted());
  EXPECT_FALSE(Policy(kSmart));
}

INSTANTIATE_TEST_SUITE_P(Calls, RefusedLockTest, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return "call_" + std::to_string(info.param); });

// Polkit that allows the link's DNS servers but not its domains: the undo
// of the half-set lock is refused too, and the log says the link keeps part
// of it. The release reverts it.
TEST_F(ResolverLockTest, RefusedUndoOfAHalfSetLockIsLogged) {
  const auto folder = temp_.path() / "refusing";
  fs::create_directories(folder);
  PrivateResolverBus refusing(folder, PrivateResolverBus::Resolver::kRunning, {2, 3});
  ASSERT_TRUE(refusing.ok());
  EXPECT_FALSE(SetDnsLeakLock(true, &log_));
  const auto lines = log_.Snapshot();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(EndsWith(lines[lines.size() - 2],
                       "dns-leak: systemd-resolved did not take the tunnel link's DNS settings: "
                       "refused: org.freedesktop.DBus.Error.AccessDenied: Permission denied"))
      << lines[lines.size() - 2];
  ExpectLastLog(
      "dns-leak: systemd-resolved did not undo the half-set lock, the tunnel link keeps part of it: "
      "refused: org.freedesktop.DBus.Error.AccessDenied: Permission denied");
  const auto locked = Locked();
  EXPECT_EQ(refusing.Calls(), (std::vector<std::string>{locked[0], locked[1] + " refused", Reverted() + " refused"}));

  EXPECT_TRUE(SetDnsLeakLock(false, &log_));
  ExpectLastLog("dns-leak: restored");
  EXPECT_EQ(refusing.Calls().back(), Reverted());
}

// A bus or resolver that does not answer (stopped here, as one restarting
// or on a machine just woken) is said to be silent, never "not running".
// The lock did not take; the release keeps everything for a later one, and
// "restored" comes only once the resolver took the revert.
enum class Silent { kBus, kResolver };

class SilentResolverTest : public ResolverLockTest, public ::testing::WithParamInterface<Silent> {};

TEST_P(SilentResolverTest, LockAndReleaseSayItAndTheLaterReleaseRestores) {
  constexpr char kSilent[] = "did not answer within 2 s";
  {
    qel::testing::StoppedProcess silent(GetParam() == Silent::kBus ? bus_.daemon() : bus_.resolver());
    ASSERT_TRUE(silent.stopped());
    EXPECT_FALSE(SetDnsLeakLock(true, &log_));
    ExpectLastLog(std::string("dns-leak: systemd-resolved did not take the tunnel link's DNS settings: ") + kSilent);
    EXPECT_EQ(Policy(kSmart), 1u);
    EXPECT_FALSE(SetDnsLeakLock(false, &log_));
    ExpectLastLog(std::string("dns-leak: restore failed: systemd-resolved did not revert the tunnel link: ") +
                  kSilent);
    EXPECT_TRUE(fs::exists(temp_.path() / "registry" / kDnsLockMemoryFile));
    EXPECT_EQ(Policy(kSmart), 1u);
    EXPECT_TRUE(silent.still_stopped());
  }
  EXPECT_TRUE(SetDnsLeakLock(false, &log_));
  ExpectLastLog("dns-leak: restored");
  // What the silent resolver took late is reverted as well.
  EXPECT_EQ(bus_.Calls().back(), Reverted());
  EXPECT_FALSE(Policy(kSmart));
  EXPECT_FALSE(fs::exists(temp_.path() / "registry" / kDnsLockMemoryFile));
}

INSTANTIATE_TEST_SUITE_P(Stopped, SilentResolverTest, ::testing::Values(Silent::kBus, Silent::kResolver),
                         [](const auto& info) { return info.param == Silent::kBus ? "bus" : "resolver"; });

// A refused revert keeps the memory, and names the refusal, for a later
// release to try again.
TEST_F(ResolverLockTest, RefusedRevertIsLoggedAndALaterReleaseRestores) {
  const auto folder = temp_.path() / "refusing";
  fs::create_directories(folder);
  PrivateResolverBus refusing(folder, PrivateResolverBus::Resolver::kRunning, {4});
  ASSERT_TRUE(refusing.ok());
  SetDnsLeakLock(true, &log_);
  ExpectLastLog("dns-leak: locked to tunnel DNS");
  SetDnsLeakLock(false, &log_);
  ExpectLastLog(
      "dns-leak: restore failed: systemd-resolved did not revert the tunnel link: "
      "refused: org.freedesktop.DBus.Error.AccessDenied: Permission denied");
  EXPECT_EQ(refusing.Calls().back(), Reverted() + " refused");
  EXPECT_EQ(Policy(kSmart), 1u);
  SetDnsLeakLock(false, &log_);
  ExpectLastLog("dns-leak: restored");
  EXPECT_EQ(refusing.Calls().back(), Reverted());
  EXPECT_FALSE(Policy(kSmart));
}

// A lock left by a crashed engine, and a bus that does not answer:
// "initializeV2Ray" answers before the release has heard anything. The
// release says the resolver did not answer and keeps the memory; the next
// sweep, with the bus back, restores.
TEST_F(ResolverLockTest, OrphanSweepAnswersWithoutWaitingForAStalledBus) {
  ASSERT_TRUE(SetDnsLeakLock(true, nullptr));
  testing::EngineHarness engine;
  {
    qel::testing::StoppedProcess bus(bus_.daemon());
    ASSERT_TRUE(bus.stopped());
    EXPECT_TRUE(engine.Call("initializeV2Ray").IsNull());
    EXPECT_TRUE(engine.LogLine("[plugin] dns-leak: ").empty()) << "the reply waited for the release";
    ASSERT_TRUE(engine.WaitForLog(
        "[plugin] dns-leak: restore failed: systemd-resolved did not revert the tunnel link: did not answer within 2 s"));
    EXPECT_TRUE(bus.still_stopped());
    EXPECT_EQ(Policy(kSmart), 1u);
    EXPECT_TRUE(fs::exists(temp_.path() / "registry" / kDnsLockMemoryFile));
  }
  EXPECT_TRUE(engine.Call("initializeV2Ray").IsNull());
  ASSERT_TRUE(engine.WaitForLog("[plugin] dns-leak: restored"));
  EXPECT_EQ(bus_.Calls().back(), Reverted());
  EXPECT_FALSE(Policy(kSmart));
  EXPECT_FALSE(fs::exists(temp_.path() / "registry" / kDnsLockMemoryFile));
}

// A lock left by a crashed engine and a resolver that does not answer: the
// sweep's release waits out its bound. A stop, or the engine's end, that
// comes meanwhile has that same left-over to put back: it waits for the
// sweep's release rather than asking the resolver again, so it waits for
// one bound, not two. Let go afterwards, the resolver was asked once.
TEST_F(ResolverLockTest, EndDuringTheSweepsReleaseAsksTheResolverOnce) {
  enum class End { kStop, kEngineGoes };
  for (const End end : {End::kStop, End::kEngineGoes}) {
    SCOPED_TRACE(end == End::kStop ? "stopV2Ray" : "the engine goes");
    ASSERT_TRUE(SetDnsLeakLock(true, nullptr));
    const auto before = static_cast<std::ptrdiff_t>(bus_.Calls().size());
    testing::EngineHarness engine;
    {
      qel::testing::StoppedProcess resolver(bus_.resolver());
      ASSERT_TRUE(resolver.stopped());
      EXPECT_TRUE(engine.Call("initializeV2Ray").IsNull());
      if (end == End::kStop) {
        EXPECT_TRUE(engine.CallAndWait("stopV2Ray").ok);
      } else {
        engine.Destroy();
      }
      EXPECT_TRUE(resolver.still_stopped());
    }
    CatchUpWithTheResolver();
    const auto calls = bus_.Calls();
    ASSERT_GT(static_cast<std::ptrdiff_t>(calls.size()), before);
    EXPECT_EQ(std::count(calls.begin() + before, calls.end(), Reverted()), 1);
    EXPECT_EQ(calls.back(), kCatchUpCall);
    EXPECT_TRUE(fs::exists(temp_.path() / "registry" / kDnsLockMemoryFile));
    if (end == End::kStop) {
      // The release the stop waited for did not take: a later stop is
      // served by none and releases anew.
      ASSERT_TRUE(engine.CallAndWait("stopV2Ray").ok);
      EXPECT_EQ(bus_.Calls().back(), Reverted());
      EXPECT_FALSE(fs::exists(temp_.path() / "registry" / kDnsLockMemoryFile));
    }
  }
}

TEST_F(ResolverLockTest, CrashWhileLockedIsUndoneByTheNextStartsSweep) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t parent = getpid();
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    qel::testing::TieToParent(parent);
    close(ready[0]);
    SetDnsLeakLock(true, nullptr);
    const char done = 'x';
    (void)!write(ready[1], &done, 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char done = 0;
  ASSERT_EQ(read(ready[0], &done, 1), 1);
  close(ready[0]);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_EQ(Policy(kSmart), 1u);
  ASSERT_EQ(bus_.Calls(), Locked());

  tunnel_.reset();
  testing::EngineHarness engine;
  engine.Call("initializeV2Ray");
  EXPECT_TRUE(engine.WaitForLog("[plugin] dns-leak: restored"));
  EXPECT_EQ(bus_.Calls().back(), Reverted());
  EXPECT_FALSE(Policy(kSmart));
  EXPECT_FALSE(Policy(kParallel));
}

}  // namespace
}  // namespace tarn
