/*
 * Tests LocateRuntimeIn, which goes through candidate folders in order and returns the first
 * kXrayExecutableName there that is a trusted regular file. Folders given as std::nullopt are
 * skipped, and an untrusted candidate also passes the search on to later folders. A last test
 * checks that, with the engine linked into the test program, both module folders are that
 * program's folder.
 */
#include "engine/runtime_locator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "engine/os/folders.h"
#include "support/temp_dir/temp_dir.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

// Owner id given to files and folders that must not count as the test user's own; chown to another
// user needs privilege, so the ASSERTs fail without it.
constexpr uid_t kNobody = 65534;

class RuntimeLocatorTest : public ::testing::Test {
 protected:
  fs::path Folder(const std::string& name) {
    const auto folder = temp_.path() / name;
    fs::create_directories(folder);
    return folder;
  }
  fs::path Program(const fs::path& folder, mode_t mode = 0755) {
    const auto file = folder / kXrayExecutableName;
    std::ofstream(file) << "#!/bin/true\n";
    // The mode is set with chmod, because the creation mode from ofstream depends on the umask.
    chmod(file.c_str(), mode);
    return file;
  }

  qel::testing::TempDir temp_;
};

TEST_F(RuntimeLocatorTest, EngineFolderComesFirst) {
  const auto engine = Folder("lib"), program = Folder("bin");
  const auto beside_engine = Program(engine);
  Program(program);
  EXPECT_EQ(LocateRuntimeIn(kXrayExecutableName, {engine, program}), beside_engine);
}

TEST_F(RuntimeLocatorTest, ProgramFolderWhenEngineFolderHasNone) {
  const auto engine = Folder("lib"), program = Folder("bin");
  const auto beside_program = Program(program);
  EXPECT_EQ(LocateRuntimeIn(kXrayExecutableName, {engine, program}), beside_program);
  EXPECT_EQ(LocateRuntimeIn(kXrayExecutableName, {std::nullopt, program}), beside_program);
}

// None of these counts: a folder with the program's name, group- or world-writable files, a
// dangling link, a file owned by someone else, a folder anyone may write to, and a folder owned by
// someone else.
TEST_F(RuntimeLocatorTest, OnlyTrustedRegularFileCounts) {
  const auto program = Folder("bin");
  const auto trusted = Program(program);
  const auto folder_named_runtime = Folder("lib");
  fs::create_directory(folder_named_runtime / kXrayExecutableName);
  const auto group_writable = Folder("group");
  Program(group_writable, 0775);
  const auto world_writable = Folder("world");
  Program(world_writable, 0757);
  const auto dangling = Folder("dangling");
  fs::create_symlink(temp_.path() / "nothing", dangling / kXrayExecutableName);
  const auto others_file = Folder("others-file");
  ASSERT_EQ(chown(Program(others_file).c_str(), kNobody, kNobody), 0);
  const auto open_folder = Folder("open-folder");
  Program(open_folder);
  chmod(open_folder.c_str(), 0777);
  const auto others_folder = Folder("others-folder");
  Program(others_folder);
  ASSERT_EQ(chown(others_folder.c_str(), kNobody, kNobody), 0);
  for (const auto& untrusted : {folder_named_runtime, group_writable, world_writable, dangling, others_file,
                                open_folder, others_folder}) {
    EXPECT_FALSE(LocateRuntimeIn(kXrayExecutableName, {untrusted})) << untrusted;
    EXPECT_EQ(LocateRuntimeIn(kXrayExecutableName, {untrusted, program}), trusted) << untrusted;
  }
}

TEST_F(RuntimeLocatorTest, StickyFolderKeepsOthersFromReplacingIt) {
  const auto sticky = Folder("sticky");
  const auto runtime = Program(sticky);
  // With the sticky bit (01777), others cannot rename or remove files they don't own, so the
  // runtime here is accepted, unlike in the 0777 folder above.
  chmod(sticky.c_str(), 01777);
  EXPECT_EQ(LocateRuntimeIn(kXrayExecutableName, {sticky}), runtime);
}

TEST_F(RuntimeLocatorTest, NothingWhenNoFolderHasIt) {
  EXPECT_FALSE(LocateRuntimeIn(kXrayExecutableName, {Folder("a"), Folder("b")}));
  EXPECT_FALSE(LocateRuntimeIn(kXrayExecutableName, {std::nullopt, std::nullopt}));
}

TEST(ModuleFoldersTest, EngineLinkedIntoProgramSharesItsFolder) {
  // /proc/self/exe links to the running test binary.
  const auto program = fs::read_symlink("/proc/self/exe").parent_path();
  EXPECT_EQ(os::MainModuleFolder(), program);
  EXPECT_EQ(os::EngineModuleFolder(), program);
}

}  // namespace
}  // namespace tarn
