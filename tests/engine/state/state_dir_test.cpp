#include "engine/state_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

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
  void SetUp() override { setenv("XDG_DATA_HOME", base().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }
  fs::path base() const { return temp_.path() / "share"; }
  fs::path tunnel() const { return base() / "QEL" / "tunnel"; }

  qel::testing::TempDir temp_;
};

TEST_F(StateDirTest, CreatesPrivateFoldersWithMissingParents) {
  const auto dir = StateDir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, tunnel());
  EXPECT_EQ(ModeOf(base() / "QEL"), 0700);
  EXPECT_EQ(ModeOf(tunnel()), 0700);
  // Every call makes sure of it again; an existing folder is fine.
  EXPECT_EQ(StateDir(), tunnel());
}

TEST_F(StateDirTest, RecreatesFolderRemovedBetweenCalls) {
  ASSERT_TRUE(StateDir());
  fs::remove_all(base() / "QEL");
  EXPECT_EQ(StateDir(), tunnel());
  EXPECT_TRUE(fs::is_directory(tunnel()));
}

TEST_F(StateDirTest, StickyFolderAboveIsFine) {
  // Others may add their own entries there, but not replace ours.
  fs::create_directories(base());
  chmod(base().parent_path().c_str(), 01777);
  EXPECT_EQ(StateDir(), tunnel());
}

struct RefusedCase {
  const char* name;
  std::function<void(const fs::path& base, const fs::path& tunnel)> prepare;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class StateDirRefusedTest : public StateDirTest,
                            public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(StateDirRefusedTest, GivesNothing) {
  GetParam().prepare(base(), tunnel());
  EXPECT_FALSE(StateDir());
}

INSTANTIATE_TEST_SUITE_P(
    Unsafe, StateDirRefusedTest,
    ::testing::Values(
        RefusedCase{"OpenToOthers",
                    [](const fs::path&, const fs::path& tunnel) {
                      fs::create_directories(tunnel);
                      chmod(tunnel.c_str(), 0755);
                    }},
        RefusedCase{"ParentOpenToOthers",
                    [](const fs::path& base, const fs::path&) {
                      fs::create_directories(base / "QEL");
                      chmod((base / "QEL").c_str(), 0777);
                    }},
        RefusedCase{"OwnedByAnotherUser",
                    [](const fs::path&, const fs::path& tunnel) {
                      fs::create_directories(tunnel);
                      chmod(tunnel.c_str(), 0700);
                      ASSERT_EQ(chown(tunnel.c_str(), kNobody, kNobody), 0);
                    }},
        RefusedCase{"LinkToPrivateFolder",
                    [](const fs::path& base, const fs::path& tunnel) {
                      fs::create_directories(base / "elsewhere");
                      chmod((base / "elsewhere").c_str(), 0700);
                      fs::create_directories(base / "QEL");
                      chmod((base / "QEL").c_str(), 0700);
                      fs::create_directory_symlink(base / "elsewhere", tunnel);
                    }},
        RefusedCase{"FileInTheWay",
                    [](const fs::path& base, const fs::path&) {
                      fs::create_directories(base);
                      std::ofstream(base / "QEL") << "x";
                    }},
        RefusedCase{"BaseOpenToOthers",
                    [](const fs::path& base, const fs::path&) {
                      fs::create_directories(base);
                      chmod(base.c_str(), 0777);
                    }},
        RefusedCase{"FolderAboveBaseOpenToGroup",
                    [](const fs::path& base, const fs::path&) {
                      fs::create_directories(base);
                      chmod(base.parent_path().c_str(), 0770);
                    }},
        RefusedCase{"BaseOwnedByAnotherUser",
                    [](const fs::path& base, const fs::path&) {
                      fs::create_directories(base);
                      ASSERT_EQ(chown(base.c_str(), kNobody, kNobody), 0);
                    }},
        RefusedCase{"BaseIsAFile",
                    [](const fs::path& base, const fs::path&) {
                      fs::create_directories(base.parent_path());
                      std::ofstream(base) << "x";
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalAppDataFolderTest, RelativeXdgDataHomeFallsBackToPasswdHome) {
  setenv("XDG_DATA_HOME", "relative/share", 1);
  const auto folder = os::LocalAppDataFolder();
  unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_EQ(folder->filename(), "share");
  EXPECT_EQ(folder->parent_path().filename(), ".local");
}

}  // namespace
}  // namespace tarn
