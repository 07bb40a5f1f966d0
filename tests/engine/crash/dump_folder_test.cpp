// The crashes folder as the application sees it: dump names, listing and
// deletion, directly and over the engine's channel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "engine/crash_dumps.h"
#include "engine/vantle_v2ray_client_plugin.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"
#include "uiengine/app_channels.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using uie::EncodableList;
using uie::EncodableMap;
using uie::EncodableValue;

// One expected dump name: the UTC seconds, process id and code go in, and name is the file name
// FormatDumpPath must put after the folder and a slash.
struct NameCase {
  int64_t utc_seconds;
  uint32_t process_id;
  uint32_t code;
  const char* name;
};

// The cases are the epoch with all zeros; 1735732800, which is noon on the first day of 2025; a
// code given in lower-case hex that must come out upper-case; 951782400, a leap day in 2000; and
// the largest process id and code. The last case lands on 4107542400, which is 2100-01-01 plus 59
// days, so it gives March 1 and 2100 counts as no leap year. Codes are zero-padded to eight hex
// digits, so 0x1234 becomes "0x00001234".
TEST(DumpPath, IsTheFolderThenUtcTimeProcessAndCode) {
  const NameCase cases[] = {
      {0, 0, 0, "crash-19700101-000000-0-0x00000000.dmp"},
      {1735732800, 42, 0xE0514C02, "crash-20250101-120000-42-0xE0514C02.dmp"},
      {1735689599, 7, 0xc0000005, "crash-20241231-235959-7-0xC0000005.dmp"},
      {951782400, 1, 0x1234, "crash-20000229-000000-1-0x00001234.dmp"},
      {4107542400, 4294967295u, 0xFFFFFFFF, "crash-21000301-000000-4294967295-0xFFFFFFFF.dmp"},
  };
  for (const NameCase& entry : cases) {
    // The buffer is the engine's own capacity constant, so every case here must fit in it.
    char path[kDumpPathCapacity];
    ASSERT_TRUE(FormatDumpPath(path, sizeof path, "/x/crashes", entry.utc_seconds,
                               entry.process_id, entry.code));
    EXPECT_EQ(std::string(path), std::string("/x/crashes/") + entry.name);
  }
}

// The buffer is prefilled with '#', so a missing terminator would show in the string read back. A
// buffer of exactly text length plus one succeeds, and one byte less must return false.
TEST(DumpPath, MustFitWithItsTerminator) {
  const std::string expected = "/x/crash-19700101-000000-1-0x00000000.dmp";
  std::vector<char> path(expected.size() + 1, '#');
  EXPECT_TRUE(FormatDumpPath(path.data(), path.size(), "/x", 0, 1, 0));
  EXPECT_EQ(std::string(path.data()), expected);
  EXPECT_FALSE(FormatDumpPath(path.data(), path.size() - 1, "/x", 0, 1, 0));
}

// A private local data folder of the test's own, as the engine finds it.
class CrashesFolder : public ::testing::Test {
 protected:
  // XDG_DATA_HOME is set before OpenCrashesDir, so the engine creates and finds its crashes folder
  // inside the temporary folder. The fault text is streamed into the failure message when opening
  // fails.
  void SetUp() override {
    setenv("XDG_DATA_HOME", temp_.path().c_str(), 1);
    const os::OwnFolder crashes = OpenCrashesDir();
    ASSERT_TRUE(crashes.folder.ok()) << crashes.fault;
    folder_ = crashes.folder.path();
  }
  // The variable is unset so that later tests in the same process do not look in a deleted folder.
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }
  // Each file made this way is a regular, non-empty file.
  void Touch(const fs::path& file) { std::ofstream(file) << "x"; }

  qel::testing::TempDir temp_;
  fs::path folder_;
};

TEST_F(CrashesFolder, IsInTheStateFolder) {
  EXPECT_EQ(folder_, temp_.path() / "QEL" / "tunnel" / "crashes");
}

// Only names ending in lower-case ".dmp" are listed, and "..dmp" counts while ".dmp" does not.
// "upper.DMP", "dump.dmp.txt" and "nodot" are skipped. A folder named like a dump is not listed,
// and neither is the file inside it. A symlink named "link.dmp" is left out even though its target
// is a regular .dmp file.
TEST_F(CrashesFolder, ListsRegularDotDmpFilesInNameOrder) {
  for (const char* name : {"crash-2.dmp", "crash-1.dmp", "..dmp", "upper.DMP", ".dmp",
                           "dump.dmp.txt", "nodot"})
    Touch(folder_ / name);
  fs::create_directory(folder_ / "folder.dmp");
  Touch(folder_ / "folder.dmp" / "inner.dmp");
  Touch(temp_.path() / "outside.dmp");
  fs::create_symlink(temp_.path() / "outside.dmp", folder_ / "link.dmp");

  // The order is by name, so "..dmp" comes before "crash-1.dmp". ListDumpPaths must give the same
  // entries as ListDumps, as strings and in the same order.
  EXPECT_THAT(ListDumps(), ElementsAre(folder_ / "..dmp", folder_ / "crash-1.dmp",
                                       folder_ / "crash-2.dmp"));
  EXPECT_THAT(ListDumpPaths(),
              ElementsAre((folder_ / "..dmp").string(), (folder_ / "crash-1.dmp").string(),
                          (folder_ / "crash-2.dmp").string()));
}

// The 0xFF byte makes one name invalid UTF-8. That entry is still listed, but as empty text, and
// it comes after the valid two-byte name because 0xFF sorts after 0xC3.
TEST_F(CrashesFolder, PathThatIsNotUtf8IsListedAsEmptyText) {
  Touch(folder_ / "crash-\xff.dmp");
  Touch(folder_ / "crash-\xc3\xa9.dmp");
  EXPECT_THAT(ListDumpPaths(), ElementsAre((folder_ / "crash-\xc3\xa9.dmp").string(), ""));
}

// Removing the folder after SetUp checks that an absent folder gives an empty list rather than a
// failure.
TEST_F(CrashesFolder, MissingFolderListsNothing) {
  fs::remove(folder_);
  EXPECT_THAT(ListDumps(), IsEmpty());
}

// Each text either names the dump "victim.dmp" in the crashes folder or
// must leave everything alone.
struct DeleteCase {
  // Label used in the test name and in failure output.
  const char* what;
  // Builds the text handed to DeleteDumps from the crashes folder's path.
  std::string (*text)(const fs::path& crashes);
  // Whether victim.dmp must be gone afterwards.
  bool deletes_victim;
};

// Replaces every occurrence, resuming after the inserted text so that a replacement containing the
// searched text is not rescanned. For example, "/a/b" with "/" replaced by "//" becomes "//a//b".
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// Only three texts delete: the exact path, doubled slashes, and backslashes used as separators.
// Every other case must delete nothing: another letter case, a "." or ".." component, a relative
// name, a trailing slash, another extension, a folder, a stray 0xFF byte or empty text.
const DeleteCase kDeleteCases[] = {
    {"exact path", [](const fs::path& c) { return (c / "victim.dmp").string(); }, true},
    {"doubled separators",
     [](const fs::path& c) { return Replace(c.string(), "/", "//") + "///victim.dmp"; }, true},
    {"backslash separators",
     [](const fs::path& c) { return Replace(c.string(), "/", "\\") + "\\victim.dmp"; }, true},
    {"folder in other letter case",
     [](const fs::path& c) { return Replace(c.string(), "crashes", "Crashes") + "/victim.dmp"; },
     false},
    {"other folder", [](const fs::path& c) { return (c.parent_path() / "victim.dmp").string(); },
     false},
    {"dot component", [](const fs::path& c) { return (c / "." / "victim.dmp").string(); }, false},
    {"dot-dot component",
     [](const fs::path& c) { return (c / ".." / "crashes" / "victim.dmp").string(); }, false},
    {"relative name", [](const fs::path&) { return std::string("victim.dmp"); }, false},
    {"trailing separator", [](const fs::path& c) { return (c / "victim.dmp").string() + "/"; },
     false},
    {"wrong extension", [](const fs::path& c) { return (c / "victim.txt").string(); }, false},
    {"upper-case extension", [](const fs::path& c) { return (c / "VICTIM.DMP").string(); }, false},
    {"a folder", [](const fs::path& c) { return (c / "folder.dmp").string(); }, false},
    {"not UTF-8", [](const fs::path& c) { return (c / "victim.dmp").string() + "\xff"; }, false},
    {"empty", [](const fs::path&) { return std::string(); }, false},
};

// Lets gtest print the case's label instead of its raw fields when a case fails.
void PrintTo(const DeleteCase& entry, std::ostream* out) { *out << entry.what; }

class DeleteText : public CrashesFolder, public ::testing::WithParamInterface<DeleteCase> {};

// The bystanders are near misses of victim.dmp: another extension, upper case, another dump, the
// same name in the parent folder, and the name with a trailing 0xFF byte. Each must survive every
// case, and so must the folder.dmp directory.
TEST_P(DeleteText, DeletesOnlyTheNamedDump) {
  const std::vector<fs::path> bystanders = {folder_ / "victim.txt", folder_ / "VICTIM.DMP",
                                            folder_ / "other.dmp", folder_.parent_path() / "victim.dmp",
                                            folder_ / "victim.dmp\xff"};
  for (const fs::path& file : bystanders) Touch(file);
  Touch(folder_ / "victim.dmp");
  fs::create_directory(folder_ / "folder.dmp");

  DeleteDumps({GetParam().text(folder_)});

  EXPECT_EQ(!fs::exists(folder_ / "victim.dmp"), GetParam().deletes_victim);
  for (const fs::path& file : bystanders) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::is_directory(folder_ / "folder.dmp"));
}

// Test names may hold only letters, digits and underscores, so every other character of the label
// becomes '_'. For example, "dot-dot component" becomes "dot_dot_component".
INSTANTIATE_TEST_SUITE_P(Texts, DeleteText, ::testing::ValuesIn(kDeleteCases),
                         [](const auto& info) {
                           std::string name = info.param.what;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// symlink_status looks at the link itself, so a dangling link left behind would still count as
// existing.
TEST_F(CrashesFolder, DeletingALinkRemovesTheLinkNotItsTarget) {
  const fs::path target = temp_.path() / "precious.dmp";
  Touch(target);
  fs::create_symlink(target, folder_ / "link.dmp");
  DeleteDumps({(folder_ / "link.dmp").string()});
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / "link.dmp")));
  EXPECT_TRUE(fs::exists(target));
}

// The relative "elsewhere/b.dmp" is ignored, while the two full paths in the same list are still
// deleted.
TEST_F(CrashesFolder, DeletesEveryNamedDumpOfTheList) {
  for (const char* name : {"a.dmp", "b.dmp", "c.dmp"}) Touch(folder_ / name);
  DeleteDumps({(folder_ / "a.dmp").string(), "elsewhere/b.dmp", (folder_ / "c.dmp").string()});
  EXPECT_THAT(ListDumps(), ElementsAre(folder_ / "b.dmp"));
}

// The two channel methods on a headless UI engine.
class CrashDumpChannel : public CrashesFolder {
 protected:
  // The folder is set up first, then an application instance, then the engine. The plugin is added
  // to the registrar the engine hands out for "TarnlibCApi".
  void SetUp() override {
    CrashesFolder::SetUp();
    qel::testing::EnsureApplication();
    engine_ = UieEngineCreate();
    auto& registrar =
        uie::PluginRegistrar::For(UieEngineGetRegistrarForPlugin(engine_, "TarnlibCApi"));
    registrar.AddPlugin(std::make_unique<VantleV2rayClientPlugin>(registrar));
  }
  // Pending events are settled before the engine is destroyed, and the environment is restored
  // last.
  void TearDown() override {
    qel::testing::Settle();
    UieEngineDestroy(engine_);
    CrashesFolder::TearDown();
  }
  // Invokes the method from the application side of the engine's channel and blocks until the
  // reply arrives. The arguments default to null.
  EncodableValue Call(const std::string& method, EncodableValue arguments = {}) {
    const uie::BinaryMessenger app(UieEngineGetAppMessenger(engine_));
    return qel::testing::Await(
        uie::AppMethodChannel(app, kMethodChannelName).invokeMethod(method, arguments));
  }

  UieEngineRef engine_ = nullptr;
};

// An empty folder answers an empty list, not null. Non-dump files are left out and names come back
// sorted.
TEST_F(CrashDumpChannel, GetCrashDumpsAnswersTheListedPaths) {
  EXPECT_EQ(Call("getCrashDumps"), EncodableValue(EncodableList{}));
  Touch(folder_ / "crash-2.dmp");
  Touch(folder_ / "crash-1.dmp");
  Touch(folder_ / "notes.txt");
  EXPECT_EQ(Call("getCrashDumps"),
            EncodableValue(EncodableList{(folder_ / "crash-1.dmp").string(),
                                         (folder_ / "crash-2.dmp").string()}));
}

// Only the string entries of "paths" are used. The integer and the nested list are skipped, so
// b.dmp stays, and c.dmp, named under another key, stays too. The reply is null.
TEST_F(CrashDumpChannel, DeleteCrashDumpsTakesTheTextsOfThePathsList) {
  for (const char* name : {"a.dmp", "b.dmp", "c.dmp"}) Touch(folder_ / name);
  const EncodableValue reply = Call(
      "deleteCrashDumps",
      EncodableMap{{"paths", EncodableList{(folder_ / "a.dmp").string(), int32_t{3},
                                           EncodableList{(folder_ / "b.dmp").string()}}},
                   {"other", EncodableList{(folder_ / "c.dmp").string()}}});
  EXPECT_TRUE(reply.IsNull());
  EXPECT_THAT(ListDumps(), ElementsAre(folder_ / "b.dmp", folder_ / "c.dmp"));
}

// Every argument shape tried here answers null and deletes nothing: null, a bare list, a bare
// string, "paths" given as a string, an empty map, and the key in another letter case.
TEST_F(CrashDumpChannel, DeleteCrashDumpsWithUnusableArgumentsStillSucceeds) {
  Touch(folder_ / "a.dmp");
  const std::string path = (folder_ / "a.dmp").string();
  for (const EncodableValue& arguments :
       {EncodableValue(), EncodableValue(EncodableList{path}), EncodableValue(path),
        EncodableValue(EncodableMap{{"paths", path}}), EncodableValue(EncodableMap{}),
        EncodableValue(EncodableMap{{"Paths", EncodableList{path}}})}) {
    EXPECT_TRUE(Call("deleteCrashDumps", arguments).IsNull());
  }
  EXPECT_THAT(ListDumps(), ElementsAre(folder_ / "a.dmp"));
}

}  // namespace
}  // namespace tarn
