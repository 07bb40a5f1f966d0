// Every folder of the engine's own, damaged in each of the ways that let
// somebody else reach what the engine reads and writes as root: the engine
// never works through the damage. It sets a link or a file at one of its
// names aside and makes the folder anew, or refuses with the path and the
// cause; the files of a folder a link leads to stay as they were.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/crash_dumps.h"
#include "engine/dns_leak_lock.h"
#include "engine/os/registry.h"
#include "engine/state_dir.h"
#include "support/temp_dir/temp_dir.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

enum DamageKind { kLinkElsewhere, kFile, kAnotherUsersFolder, kFolderWritableByAll, kDamages };
constexpr std::array<const char*, kDamages> kDamageNames = {"a link to a folder elsewhere", "a file",
                                                           "another user's folder", "a folder writable by all"};
// What a refusal names as the cause, for each damage.
constexpr std::array<const char*, kDamages> kCauses = {"link", "not a folder", "another user",
                                                      "writable by every user"};

enum class Outcome { kMadeAnew, kRefused };

struct Use {
  bool ok = false;
  std::string said;  // the log's lines and the fault
};

struct FolderCase {
  const char* name;
  // The damaged folder, below the test's own.
  fs::path (*at)(const fs::path& temp);
  std::array<Outcome, kDamages> outcomes;
  // The engine's use of the folder.
  std::function<Use(const fs::path& temp)> use;
  // A configured path, walked as the data folder is: a link that root or
  // the user made is theirs to make, so the link here is another user's.
  bool configured = false;
};

fs::path RegistryRoot(const fs::path& temp) { return temp / "registry"; }
fs::path PolicyKey(const fs::path& temp) {
  return RegistryRoot(temp) / "HKEY_LOCAL_MACHINE" / "SOFTWARE" / "Policies" / "Microsoft" / "Windows NT" / "DNSClient";
}

std::string Joined(const LogBuffer& log) {
  std::string text;
  for (const std::string& line : log.Snapshot()) text += line + "\n";
  return text;
}

Use UseStateDir(const fs::path&) {
  LogBuffer log;
  const auto state = StateDir(&log);
  return {state.folder.ok(), Joined(log) + state.fault};
}

// The channel's two methods, with a dump of the folder a link led to.
Use UseCrashes(const fs::path& temp) {
  LogBuffer log;
  const auto listed = ListDumpPaths(&log);
  DeleteDumps({(temp / "share" / "QEL" / "tunnel" / "crashes" / "crash-1.dmp").string()}, &log);
  const auto crashes = OpenCrashesDir(&log);
  return {crashes.folder.ok() && listed.empty(), Joined(log) + crashes.fault};
}

Use UseRegistry(const fs::path& temp) {
  const os::Registry registry(RegistryRoot(temp));
  std::string fault;
  const bool written = registry.Update(os::Hive::kLocalMachine, kDnsPolicyKey, {{"DisableSmartNameResolution", 1u}},
                                       os::Registry::Flush::kBeforeReturn, &fault);
  const bool read = registry.ReadDword(os::Hive::kLocalMachine, kDnsPolicyKey, "DisableSmartNameResolution") == 1u;
  return {written && read, fault};
}

const FolderCase kFolders[] = {
    {"QEL", [](const fs::path& temp) { return temp / "share" / "QEL"; },
     {Outcome::kMadeAnew, Outcome::kMadeAnew, Outcome::kRefused, Outcome::kRefused}, UseStateDir},
    {"tunnel", [](const fs::path& temp) { return temp / "share" / "QEL" / "tunnel"; },
     {Outcome::kMadeAnew, Outcome::kMadeAnew, Outcome::kRefused, Outcome::kRefused}, UseStateDir},
    {"crashes", [](const fs::path& temp) { return temp / "share" / "QEL" / "tunnel" / "crashes"; },
     {Outcome::kMadeAnew, Outcome::kMadeAnew, Outcome::kMadeAnew, Outcome::kMadeAnew}, UseCrashes},
    {"registry root", RegistryRoot, {Outcome::kRefused, Outcome::kRefused, Outcome::kRefused, Outcome::kRefused},
     UseRegistry, true},
    {"registry key", PolicyKey, {Outcome::kRefused, Outcome::kRefused, Outcome::kRefused, Outcome::kRefused},
     UseRegistry},
};

void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every entry below `folder` with its contents ("" for a folder).
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    contents[entry.path().lexically_relative(folder).string()] = entry.is_regular_file() ? Read(entry.path()) : "";
  return contents;
}

void MakeDamage(const fs::path& at, DamageKind damage, const fs::path& elsewhere, bool configured) {
  switch (damage) {
    case kLinkElsewhere:
      fs::create_directory_symlink(elsewhere, at);
      if (configured) ASSERT_EQ(lchown(at.c_str(), kOtherUser, kOtherUser), 0);
      return;
    case kFile:
      Write(at, "not a folder");
      return;
    case kAnotherUsersFolder:
      fs::create_directory(at);
      Write(at / "planted", "planted");
      ASSERT_EQ(chmod(at.c_str(), 0700), 0);
      ASSERT_EQ(chown(at.c_str(), kOtherUser, kOtherUser), 0);
      return;
    case kFolderWritableByAll:
      fs::create_directory(at);
      Write(at / "planted", "planted");
      ASSERT_EQ(chmod(at.c_str(), 0777), 0);
      return;
    case kDamages:
      return;
  }
}

// The entries beside `at` that hold what was set aside.
std::vector<fs::path> SetAside(const fs::path& at) {
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(at.parent_path()))
    if (entry.path().filename().string().rfind(at.filename().string() + ".damaged-", 0) == 0)
      aside.push_back(entry.path());
  return aside;
}

TEST(EngineFoldersTest, DamageIsSetAsideOrRefusedNeverWorkedThrough) {
  for (const FolderCase& folder : kFolders) {
    for (int damage = 0; damage < kDamages; ++damage) {
      SCOPED_TRACE(std::string(folder.name) + " is " + kDamageNames[damage]);
      qel::testing::TempDir temp;
      setenv("XDG_DATA_HOME", (temp.path() / "share").c_str(), 1);
      const fs::path at = folder.at(temp.path());
      fs::create_directories(at.parent_path());
      for (fs::path up = at.parent_path(); up != temp.path(); up = up.parent_path()) chmod(up.c_str(), 0700);
      // What a link leads to: files of the names the engine writes.
      const fs::path elsewhere = temp.path() / "elsewhere";
      fs::create_directory(elsewhere);
      chmod(elsewhere.c_str(), 0700);
      for (const char* name : {"xray.json", "crash-1.dmp", "values.json", kDnsLockMemoryFile}) Write(elsewhere / name, name);
      const auto before = Contents(elsewhere);
      MakeDamage(at, static_cast<DamageKind>(damage), elsewhere, folder.configured);
      if (HasFatalFailure()) return;
      const auto damaged_type = fs::symlink_status(at).type();

      const Use use = folder.use(temp.path());
      EXPECT_EQ(Contents(elsewhere), before);
      if (folder.outcomes[damage] == Outcome::kMadeAnew) {
        EXPECT_TRUE(use.ok) << use.said;
        struct stat info {};
        ASSERT_EQ(lstat(at.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, geteuid());
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        const auto aside = SetAside(at);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fs::symlink_status(aside[0]).type(), damaged_type);
        EXPECT_NE(use.said.find(at.string() + " was "), std::string::npos) << use.said;
        EXPECT_NE(use.said.find("kept aside as " + aside[0].string()), std::string::npos) << use.said;
      } else {
        EXPECT_FALSE(use.ok);
        EXPECT_NE(use.said.find(at.string()), std::string::npos) << use.said;
        EXPECT_NE(use.said.find(kCauses[damage]), std::string::npos) << use.said;
        EXPECT_EQ(fs::symlink_status(at).type(), damaged_type) << "the damage stays for a person to see";
        EXPECT_TRUE(SetAside(at).empty());
      }
      unsetenv("XDG_DATA_HOME");
    }
  }
}

}  // namespace
}  // namespace tarn
