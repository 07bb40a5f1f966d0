#include "engine/dns_leak_lock.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir/temp_dir.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using os::Hive;
using os::RegistryValue;

constexpr char kSmart[] = "DisableSmartNameResolution";
constexpr char kParallel[] = "DisableParallelAandAAAA";

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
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

  qel::testing::TempDir temp_;
  os::Registry registry_{temp_.path() / "registry"};
  fs::path memory_ = temp_.path() / kDnsLockMemoryFile;
  LogBuffer log_;
};

TEST_F(DnsLeakLockTest, LockSetsBothAndReleaseDeletesWhatItCreated) {
  Lock().Set(true, &log_);
  ExpectLastLog("dns-leak: locked to tunnel DNS");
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

TEST_F(DnsLeakLockTest, RegistryFailureIsOnlyLogged) {
  std::ofstream(temp_.path() / "broken") << "not a folder";
  DnsLeakLock broken(os::Registry(temp_.path() / "broken"), memory_);
  broken.Set(true, &log_);
  ExpectLastLog("dns-leak: open policy key failed");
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
  ExpectLastLog("dns-leak: open policy key failed");
  EXPECT_TRUE(fs::exists(memory_));
  fs::remove(key_folder);
  Lock().Set(false, &log_);
  ExpectLastLog("dns-leak: restored");
  EXPECT_EQ(Value(kSmart), RegistryValue(uint32_t{0}));
}

TEST_F(DnsLeakLockTest, NothingIsLockedWithoutAPlaceToRemember) {
  DnsLeakLock(registry_, std::nullopt).Set(true, &log_);
  ExpectLastLog("dns-leak: cannot keep the earlier policy");
  EXPECT_FALSE(Value(kSmart));
  DnsLeakLock(registry_, temp_.path() / "absent" / kDnsLockMemoryFile).Set(true, &log_);
  ExpectLastLog("dns-leak: cannot keep the earlier policy");
  EXPECT_FALSE(Value(kSmart));
}

TEST_F(DnsLeakLockTest, WorksWithoutLog) {
  Lock().Set(true, nullptr);
  EXPECT_EQ(Value(kSmart), RegistryValue(uint32_t{1}));
  Lock().Set(false, nullptr);
  EXPECT_FALSE(Value(kSmart));
}

TEST_F(DnsLeakLockTest, EngineLockKeepsMemoryInStateFolder) {
  setenv("QEL_REGISTRY_ROOT", registry_.root().c_str(), 1);
  setenv("XDG_DATA_HOME", (temp_.path() / "share").c_str(), 1);
  SetDnsLeakLock(true, &log_);
  EXPECT_TRUE(fs::exists(temp_.path() / "share" / "QEL" / "tunnel" / kDnsLockMemoryFile));
  EXPECT_EQ(Value(kSmart), RegistryValue(uint32_t{1}));
  SetDnsLeakLock(false, &log_);
  EXPECT_FALSE(Value(kSmart));
  EXPECT_FALSE(fs::exists(temp_.path() / "share" / "QEL" / "tunnel" / kDnsLockMemoryFile));
  unsetenv("QEL_REGISTRY_ROOT");
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace tarn
