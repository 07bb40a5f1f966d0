/*
 * Checks the writer, reader and remover of owner-only files in a fresh temporary folder. A write
 * leaves exactly the given bytes at mode 0600 by renaming a new file over the old one, and leaves
 * no second entry beside it. Folders, links, FIFOs, another user's file and a missing parent are
 * refused, and whatever stood there is left as it was. ReadPrivateFile gives nothing for the same
 * entries, and removing a file that is already gone still succeeds.
 */
#include "engine/os/private_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/temp_dir/temp_dir.h"

namespace tarn::os {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

class PrivateFilesTest : public ::testing::Test {
 protected:
  // Declared before file_ because members are built in declaration order, so the folder exists
  // when file_'s initializer asks for its path.
  qel::testing::TempDir temp_;
  fs::path file_ = temp_.path() / "xray.json";
};

TEST_F(PrivateFilesTest, WritesNewFileOwnerOnly) {
  // Seventeen bytes with a NUL as the thirteenth, so a write or read that stopped at the first NUL
  // would give only twelve.
  ASSERT_TRUE(WritePrivateFile(file_, std::string("{\n  \"a\": 1\n}\0tail", 17)));
  EXPECT_EQ(Slurp(file_), std::string("{\n  \"a\": 1\n}\0tail", 17));
  EXPECT_EQ(ModeOf(file_), 0600);
  EXPECT_EQ(ReadPrivateFile(file_), std::string("{\n  \"a\": 1\n}\0tail", 17));
}

TEST_F(PrivateFilesTest, ReplacesLongerFileAndClosesItsMode) {
  std::ofstream(file_) << "a much longer earlier content";
  // The earlier file is longer and open to all, so the write must neither keep that mode nor leave
  // the old tail past "new".
  chmod(file_.c_str(), 0666);
  ASSERT_TRUE(WritePrivateFile(file_, "new"));
  EXPECT_EQ(Slurp(file_), "new");
  EXPECT_EQ(ModeOf(file_), 0600);
}

TEST_F(PrivateFilesTest, ReplacesAtomicallyAndLeavesNothingBeside) {
  ASSERT_TRUE(WritePrivateFile(file_, "old"));
  // A reader of the old file keeps the old contents: the new ones are a new
  // file renamed over it, never the old one cut and rewritten.
  std::ifstream reader(file_);
  struct stat before {};
  ASSERT_EQ(stat(file_.c_str(), &before), 0);
  ASSERT_TRUE(WritePrivateFile(file_, "new contents"));
  struct stat after {};
  ASSERT_EQ(stat(file_.c_str(), &after), 0);
  // A new inode shows the file was replaced by a rename; rewriting in place keeps the same number.
  EXPECT_NE(before.st_ino, after.st_ino);
  std::string seen;
  std::getline(reader, seen);
  EXPECT_EQ(seen, "old");
  EXPECT_EQ(Slurp(file_), "new contents");
  EXPECT_EQ(ModeOf(file_), 0600);
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(temp_.path())) entries += entry.exists();
  EXPECT_EQ(entries, 1);
}

TEST_F(PrivateFilesTest, RefusesFolderAndMissingParent) {
  fs::create_directory(file_);
  EXPECT_FALSE(WritePrivateFile(file_, "new"));
  EXPECT_TRUE(fs::is_directory(file_));
  EXPECT_FALSE(WritePrivateFile(temp_.path() / "absent" / "xray.json", "new"));
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(temp_.path())) entries += entry.exists();
  EXPECT_EQ(entries, 1);
}

TEST_F(PrivateFilesTest, RefusesLinkAndLeavesItsTargetAlone) {
  const auto target = temp_.path() / "target";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, file_);
  EXPECT_FALSE(WritePrivateFile(file_, "new"));
  EXPECT_FALSE(ReadPrivateFile(file_));
  EXPECT_EQ(Slurp(target), "keep");
}

// Opening a FIFO that has no peer can wait forever, so reaching the end of this test shows that
// neither call waited.
TEST_F(PrivateFilesTest, RefusesFifoWithoutBlocking) {
  ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
  EXPECT_FALSE(WritePrivateFile(file_, "new"));
  EXPECT_FALSE(ReadPrivateFile(file_));
}

TEST_F(PrivateFilesTest, RefusesAnotherUsersFile) {
  std::ofstream(file_) << "theirs";
  ASSERT_EQ(chown(file_.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(WritePrivateFile(file_, "new"));
  EXPECT_FALSE(ReadPrivateFile(file_));
  EXPECT_EQ(Slurp(file_), "theirs");
}

TEST_F(PrivateFilesTest, RemoveIsFineWhenMissing) {
  ASSERT_TRUE(WritePrivateFile(file_, "x"));
  EXPECT_TRUE(RemovePrivateFile(file_));
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_TRUE(RemovePrivateFile(file_));
}

}  // namespace
}  // namespace tarn::os
