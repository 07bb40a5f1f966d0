/*
 * Tests a registry that keeps typed values, DWORDs and strings, under a hive and a
 * backslash-separated key, with one values.json file per key inside nested folders below a chosen
 * root. Each test gets its own folder from mkdtemp in SetUp, and TearDown removes it. Some tests
 * damage or replace that file through KeyFile() to see what reads and writes then do. Update
 * applies several sets and deletes to one key at once, and the key's file is not replaced when
 * nothing changes.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "engine/os/registry.h"

namespace tarn::os {
namespace {

// Each backslash-separated part of this key becomes one folder level in KeyFile(), under the
// folder for the local machine hive.
constexpr char kKey[] = "SOFTWARE\\Policies\\Microsoft\\Windows NT\\DNSClient";

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/registry-test-XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place, so pattern then names the created folder; a
    // failed ASSERT in SetUp skips the test body.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  // Runs after failed tests too, so no test leaves its folder behind.
  void TearDown() override { std::filesystem::remove_all(root_); }
  // Where the registry keeps kKey's values in the local machine hive; tests write here directly to
  // damage or block the key.
  std::filesystem::path KeyFile() const {
    return root_ / "HKEY_LOCAL_MACHINE" / "SOFTWARE" / "Policies" / "Microsoft" /
           "Windows NT" / "DNSClient" / "values.json";
  }
  std::filesystem::path root_;
};

// A wrong-typed read gives nothing rather than a converted value: DWORD 0 is stored, and 0 itself
// still reads back as a present value, distinct from absent.
TEST_F(RegistryTest, TypedValuesRoundTripAndTypesStayApart) {
  const Registry registry(root_);
  ASSERT_TRUE(registry.Write(Hive::kLocalMachine, kKey, "EnableMulticast", uint32_t{0}));
  ASSERT_TRUE(registry.Write(Hive::kLocalMachine, kKey, "Name", std::string("value")));
  EXPECT_EQ(registry.ReadDword(Hive::kLocalMachine, kKey, "EnableMulticast"), 0u);
  EXPECT_EQ(registry.ReadString(Hive::kLocalMachine, kKey, "Name"), "value");
  EXPECT_FALSE(registry.ReadString(Hive::kLocalMachine, kKey, "EnableMulticast"));
  EXPECT_FALSE(registry.ReadDword(Hive::kLocalMachine, kKey, "Name"));
  // The same key and name in the current-user hive is a separate store.
  EXPECT_FALSE(registry.ReadDword(Hive::kCurrentUser, kKey, "EnableMulticast"))
      << "hives are apart";
  // Deleting one value leaves the key's other values in place.
  ASSERT_TRUE(registry.Delete(Hive::kLocalMachine, kKey, "EnableMulticast"));
  EXPECT_FALSE(registry.Read(Hive::kLocalMachine, kKey, "EnableMulticast"));
  EXPECT_EQ(registry.ReadString(Hive::kLocalMachine, kKey, "Name"), "value");
  EXPECT_TRUE(registry.Delete(Hive::kLocalMachine, kKey, "Never")) << "absent counts as gone";
}

// Each bad key fails on write and on read alike: parent steps, an empty part from a doubled
// backslash, an empty key, a forward slash, and a "." part.
TEST_F(RegistryTest, KeyPathsCannotLeaveTheRoot) {
  const Registry registry(root_);
  for (const char* key : {"..\\..\\etc", "SOFTWARE\\..\\x", "SOFTWARE\\\\x", "", "a/b", ".\\x"}) {
    EXPECT_FALSE(registry.Write(Hive::kLocalMachine, key, "v", uint32_t{1})) << key;
    EXPECT_FALSE(registry.Read(Hive::kLocalMachine, key, "v")) << key;
  }
}

TEST_F(RegistryTest, DamagedKeyFilesReadAsEmptyNeverThrow) {
  const Registry registry(root_);
  std::filesystem::create_directories(KeyFile());  // a folder where the file belongs
  EXPECT_FALSE(registry.Read(Hive::kLocalMachine, kKey, "v"));
  std::filesystem::remove(KeyFile());
  std::ofstream(KeyFile()) << "{not json";
  EXPECT_FALSE(registry.Read(Hive::kLocalMachine, kKey, "v"));
  // A write replaces the damaged file.
  ASSERT_TRUE(registry.Write(Hive::kLocalMachine, kKey, "v", uint32_t{7}));
  // The rewrite after damage reads back normally.
  EXPECT_EQ(registry.ReadDword(Hive::kLocalMachine, kKey, "v"), 7u);
  // 99999999999 is above 4294967295, the largest 32-bit value, so the read refuses it rather than
  // truncating it.
  std::ofstream(KeyFile()) << R"({"v": {"type": "REG_DWORD", "data": 99999999999}})";
  EXPECT_FALSE(registry.ReadDword(Hive::kLocalMachine, kKey, "v")) << "out of DWORD range";
}

// Update takes name/optional pairs: std::nullopt deletes the name, a value sets it, and names not
// listed (here "Other") stay.
TEST_F(RegistryTest, UpdateSetsAndDeletesInOneReplacementAndLeavesAnUnchangedKeyAlone) {
  const Registry registry(root_);
  ASSERT_TRUE(registry.Write(Hive::kLocalMachine, kKey, "Gone", uint32_t{1}));
  ASSERT_TRUE(registry.Write(Hive::kLocalMachine, kKey, "Other", std::string("keep")));
  ASSERT_TRUE(registry.Update(Hive::kLocalMachine, kKey,
                              {{"Gone", std::nullopt}, {"New", uint32_t{1}}, {"Text", std::string("t")}}));
  EXPECT_FALSE(registry.Read(Hive::kLocalMachine, kKey, "Gone"));
  EXPECT_EQ(registry.ReadDword(Hive::kLocalMachine, kKey, "New"), 1u);
  EXPECT_EQ(registry.ReadString(Hive::kLocalMachine, kKey, "Text"), "t");
  EXPECT_EQ(registry.ReadString(Hive::kLocalMachine, kKey, "Other"), "keep");

  // What holds already is not written again: the key's file stays the same.
  struct stat first {};
  // Equal inode numbers before and after show the file was not replaced.
  ASSERT_EQ(stat(KeyFile().c_str(), &first), 0);
  // "New" is already 1 and "Gone" is already absent, so nothing changes, yet Update still reports
  // success.
  EXPECT_TRUE(registry.Update(Hive::kLocalMachine, kKey, {{"New", uint32_t{1}}, {"Gone", std::nullopt}}));
  struct stat second {};
  ASSERT_EQ(stat(KeyFile().c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);
  // A type change is a change, also one left to the system to write out.
  EXPECT_TRUE(registry.Update(Hive::kLocalMachine, kKey, {{"New", std::string("1")}}));
  // DWORD 1 and string "1" count as different, so the type change is written.
  EXPECT_EQ(registry.ReadString(Hive::kLocalMachine, kKey, "New"), "1");
  // Even with Flush::kLater the new value reads back at once.
  EXPECT_TRUE(registry.Update(Hive::kLocalMachine, kKey, {{"New", uint32_t{2}}}, Registry::Flush::kLater));
  EXPECT_EQ(registry.ReadDword(Hive::kLocalMachine, kKey, "New"), 2u);

  // A key that cannot be written is a failure.
  std::filesystem::remove_all(KeyFile().parent_path());
  // A plain file at the key's folder path keeps the key from being created, so the whole batch
  // fails and neither "a" nor "b" is readable.
  std::ofstream(KeyFile().parent_path()) << "a file where the key belongs";
  EXPECT_FALSE(registry.Update(Hive::kLocalMachine, kKey, {{"a", uint32_t{1}}, {"b", uint32_t{2}}}));
  EXPECT_FALSE(registry.Read(Hive::kLocalMachine, kKey, "a"));
}

TEST_F(RegistryTest, RootComesFromTheEnvironment) {
  // The environment is process-wide, so the variable is cleared again before the test ends; with
  // it unset the root falls back to kDefaultRoot.
  setenv("QEL_REGISTRY_ROOT", root_.c_str(), 1);
  EXPECT_EQ(Registry::FromEnvironment().root(), root_);
  unsetenv("QEL_REGISTRY_ROOT");
  EXPECT_EQ(Registry::FromEnvironment().root(), Registry::kDefaultRoot);
}

}  // namespace
}  // namespace tarn::os
