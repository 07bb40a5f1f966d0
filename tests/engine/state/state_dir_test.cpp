/*
 * Tests the engine's state folder with XDG_DATA_HOME pointed at a share folder inside a fresh
 * temporary one, so StateDir builds share/QEL/tunnel there. StateDir creates missing folders at
 * 0700, closes its own folders that are too open and logs one line for each. It refuses with a
 * "state dir: refused:" line when a folder on the path belongs to another user, is writable by
 * others without the sticky bit, or is not a folder at all. ClearOwnFileName renames whatever
 * stands at one of its file names and is not its own file to a "<name>.damaged-" entry beside it.
 * LocalAppDataFolder does not take a relative XDG_DATA_HOME.
 */
#include "engine/state_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/os/folders.h"
#include "support/temp_dir/temp_dir.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class StateDirTest : public ::testing::Test {
 protected:
  // Set before each test and unset after it, so StateDir's paths land in this test's temporary
  // folder and no other test sees the variable.
  void SetUp() override { setenv("XDG_DATA_HOME", base().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }
  fs::path base() const { return temp_.path() / "share"; }
  fs::path tunnel() const { return base() / "QEL" / "tunnel"; }

  qel::testing::TempDir temp_;
};

TEST_F(StateDirTest, CreatesPrivateFoldersWithMissingParents) {
  const auto dir = StateDir();
  ASSERT_TRUE(dir.folder.ok()) << dir.fault;
  EXPECT_EQ(dir.folder.path(), tunnel());
  EXPECT_EQ(ModeOf(base() / "QEL"), 0700);
  EXPECT_EQ(ModeOf(tunnel()), 0700);
  // Every call makes sure of it again; an existing folder is fine.
  EXPECT_EQ(StateDir().folder.path(), tunnel());
}

TEST_F(StateDirTest, RecreatesFolderRemovedBetweenCalls) {
  ASSERT_TRUE(StateDir().folder.ok());
  // Removing the whole QEL tree between calls shows that StateDir makes the folders again rather
  // than reusing its first result.
  fs::remove_all(base() / "QEL");
  EXPECT_EQ(StateDir().folder.path(), tunnel());
  EXPECT_TRUE(fs::is_directory(tunnel()));
}

TEST_F(StateDirTest, StickyFolderAboveIsFine) {
  // Others may add their own entries there, but not replace ours.
  fs::create_directories(base());
  // A sticky folder above share that every user can write passes, while
  // FolderAboveBaseOpenToAGroupOfOthers, which another group can write, is refused.
  chmod(base().parent_path().c_str(), 01777);
  EXPECT_EQ(StateDir().folder.path(), tunnel());
}

// The log's lines that contain `text`.
size_t LinesWith(const LogBuffer& log, const std::string& text) {
  size_t count = 0;
  // Counts lines rather than occurrences, so a message logged twice gives 2 and the checks that
  // expect exactly one catch it.
  for (const std::string& line : log.Snapshot()) count += line.find(text) != std::string::npos;
  return count;
}

// The engine's own folders, left too open (a umask of 002 or 022, a hand's
// chmod), are closed again; a data folder shared only with the user's own
// group is no danger.
TEST_F(StateDirTest, MendsWhatIsItsOwn) {
  const struct {
    const char* name;
    std::function<void(const fs::path& base, const fs::path& tunnel)> prepare;
    std::string note;  // the log's line, "" for none
  } cases[] = {
      {"tunnel open to others",
       [](const fs::path&, const fs::path& tunnel) {
         fs::create_directories(tunnel);
         chmod(tunnel.c_str(), 0755);
       },
       "state dir: " + tunnel().string() + " was open to others (mode 0755); closed to 0700"},
      {"QEL readable by its group",
       [](const fs::path& base, const fs::path&) {
         fs::create_directories(base / "QEL");
         chmod((base / "QEL").c_str(), 0750);
       },
       "state dir: " + (base() / "QEL").string() + " was open to others (mode 0750); closed to 0700"},
      {"data folders writable by the user's own group",
       [](const fs::path& base, const fs::path&) {
         fs::create_directories(base);
         chmod(base.c_str(), 0775);
         chmod(base.parent_path().c_str(), 0775);
         // The group is the user's own effective group, so 0775 here admits only that group; this
         // case expects no note and no refusal.
         ASSERT_EQ(chown(base.c_str(), -1, getegid()), 0);
         ASSERT_EQ(chown(base.parent_path().c_str(), -1, getegid()), 0);
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no share folder, but the temporary folder above it persists from one
    // case to the next.
    fs::remove_all(base());
    c.prepare(base(), tunnel());
    LogBuffer log;
    EXPECT_EQ(StateDir(&log).folder.path(), tunnel());
    EXPECT_EQ(ModeOf(base() / "QEL"), 0700);
    EXPECT_EQ(ModeOf(tunnel()), 0700);
    // A case with an empty note checks only the modes and that nothing was refused.
    if (!c.note.empty()) EXPECT_EQ(LinesWith(log, c.note), 1u) << c.note;
    EXPECT_EQ(LinesWith(log, "refused"), 0u);
  }
}

// What stands at one of the engine's own file names and is not a file of
// its own is set aside, so the file can be written anew.
TEST_F(StateDirTest, SetsAsideWhatStandsAtItsOwnFileNames) {
  const struct {
    const char* name;
    std::function<void(const fs::path& file)> prepare;
    const char* cause;
    fs::file_type kept;
  } cases[] = {
      {"a folder",
       [](const fs::path& file) {
         fs::create_directories(file / "inside");
       },
       "a folder", fs::file_type::directory},
      {"a dangling link", [](const fs::path& file) { fs::create_symlink("/nonexistent/qel", file); }, "a link",
       fs::file_type::symlink},
      {"another user's file",
       [](const fs::path& file) {
         std::ofstream(file) << "{}";
         ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
       },
       "another user's file (uid 65534)", fs::file_type::regular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(base());
    const auto state = StateDir();
    ASSERT_TRUE(state.folder.ok());
    const fs::path file = tunnel() / "xray.json";
    c.prepare(file);
    LogBuffer log;
    EXPECT_TRUE(ClearOwnFileName(state.folder, "xray.json", &log));
    // Uses symlink_status, so a dangling link still standing at the name would count as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(tunnel())) {
      if (entry.path().filename().string().rfind("xray.json.damaged-", 0) == 0) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    // The entry set aside keeps the type of what stood there, which shows it was renamed rather
    // than copied or removed.
    EXPECT_EQ(fs::symlink_status(aside[0]).type(), c.kept);
    const std::string note =
        "state dir: " + file.string() + " is " + c.cause + "; kept aside as " + aside[0].string();
    EXPECT_EQ(LinesWith(log, note), 1u) << note;
  }
  // A file of its own stays for the write to replace.
  const fs::path own = tunnel() / "config.json";
  std::ofstream(own) << "{}";
  LogBuffer log;
  // The engine's own regular file is left in place and no line is logged, yet ClearOwnFileName
  // still reports success.
  EXPECT_TRUE(ClearOwnFileName(StateDir().folder, "config.json", &log));
  EXPECT_TRUE(fs::is_regular_file(own));
  EXPECT_TRUE(log.Snapshot().empty());
}

struct RefusedCase {
  const char* name;
  std::function<void(const fs::path& base, const fs::path& tunnel)> prepare;
};

// Lets gtest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class StateDirRefusedTest : public StateDirTest,
                            public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(StateDirRefusedTest, GivesNothing) {
  // Each case builds its damage before this test makes any StateDir call.
  GetParam().prepare(base(), tunnel());
  LogBuffer log;
  EXPECT_FALSE(StateDir(&log).folder.ok());
  // The log names the path and why.
  EXPECT_EQ(LinesWith(log, "state dir: refused: " + temp_.path().string()), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Unsafe, StateDirRefusedTest,
    ::testing::Values(
        RefusedCase{"OwnedByAnotherUser",
                    [](const fs::path&, const fs::path& tunnel) {
                      fs::create_directories(tunnel);
                      chmod(tunnel.c_str(), 0700);
                      // Giving a folder to another owner needs privilege; without it the ASSERT
                      // stops the case.
                      ASSERT_EQ(chown(tunnel.c_str(), kNobody, kNobody), 0);
                    }},
        // The link is the user's own, but the folder it leads through is
        // anybody's: checked where the link leads, not by its name.
        RefusedCase{"LinkedThroughAFolderOpenToOthers",
                    [](const fs::path& base, const fs::path&) {
                      const fs::path open = base.parent_path() / "open";
                      fs::create_directories(open / "share");
                      chmod(open.c_str(), 0777);
                      fs::create_directory_symlink(open / "share", base);
                    }},
        RefusedCase{"BaseOpenToOthers",
                    [](const fs::path& base, const fs::path&) {
                      fs::create_directories(base);
                      chmod(base.c_str(), 0777);
                    }},
        // The group of "nobody", whom the user is not.
        RefusedCase{"FolderAboveBaseOpenToAGroupOfOthers",
                    [](const fs::path& base, const fs::path&) {
                      fs::create_directories(base);
                      // With 0770 and group kNobody, a group other than the user's can write here,
                      // unlike the own-group case in MendsWhatIsItsOwn.
                      chmod(base.parent_path().c_str(), 0770);
                      ASSERT_EQ(chown(base.parent_path().c_str(), -1, kNobody), 0);
                    }},
        RefusedCase{"BaseOwnedByAnotherUser",
                    [](const fs::path& base, const fs::path&) {
                      fs::create_directories(base);
                      ASSERT_EQ(chown(base.c_str(), kNobody, kNobody), 0);
                    }},
        RefusedCase{"BaseIsAFile",
                    [](const fs::path& base, const fs::path&) {
                      fs::create_directories(base.parent_path());
                      // share is a plain file, so no folder can be made below it.
                      std::ofstream(base) << "x";
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalAppDataFolderTest, RelativeXdgDataHomeFallsBackToPasswdHome) {
  // A relative value is not used; the result must still be an absolute path ending in
  // .local/share.
  setenv("XDG_DATA_HOME", "relative/share", 1);
  const auto folder = os::LocalAppDataFolder();
  // Unset before the asserts, so a failing assert can't leave the variable set for later tests.
  unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_EQ(folder->filename(), "share");
  EXPECT_EQ(folder->parent_path().filename(), ".local");
}

}  // namespace
}  // namespace tarn
