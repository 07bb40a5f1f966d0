// Every name the application's stores write through, final or temporary,
// met with an entry that cannot serve there: a store that writes through
// it keeps that entry aside untouched, writes anew and works; nothing a
// link leads to is changed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/services/debug_log/debug_log_service.h"
#include "app/services/errors/report_queue.h"
#include "app/services/storage/damaged_entry.h"
#include "app/services/storage/preferences.h"
#include "app/services/storage/secret_store.h"
#include "app/services/update/installer_file.h"
#include "support/console_capture/console_capture.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Another user, as far as the stores can tell.
constexpr uid_t kOtherUser = 65534;

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// An entry described whole, a link as its target, a folder with what it
// holds: equal descriptions mean untouched.
std::string describe(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  std::ostringstream out;
  out << "uid " << info.st_uid << " mode " << std::oct << (info.st_mode & 07777) << " ";
  if (S_ISLNK(info.st_mode)) {
    out << "link to " << fs::read_symlink(path).string();
  } else if (S_ISDIR(info.st_mode)) {
    std::vector<std::string> children;
    for (const auto& child : fs::directory_iterator(path))
      children.push_back(child.path().filename().string() + ": " + describe(child.path()));
    std::sort(children.begin(), children.end());
    out << "folder {";
    for (const auto& child : children) out << child << "; ";
    out << "}";
  } else {
    std::ifstream in(path, std::ios::binary);
    out << "file " << std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out.str();
}

// An entry of the kind a store keeps, with something in it.
void makeEntry(const fs::path& path, StoreEntry kind) {
  if (kind == StoreEntry::file) {
    std::ofstream(path) << "kept as it is";
  } else {
    fs::create_directory(path);
    std::ofstream(path / "kept.txt") << "kept as it is";
  }
}

// One store at one of its names. `use` writes through the name and checks
// that what was written reads back.
struct Store {
  const char* name;
  StoreEntry kind;
  fs::path (*at)(const fs::path& root);
  std::function<void(const fs::path& root)> use;
};

void PrintTo(const Store& store, std::ostream* out) { *out << store.name; }

fs::path tokenFolder(const fs::path& root) { return root / "data"; }
fs::path preferencesFile(const fs::path& root) { return root / "config" / "preferences.ini"; }
fs::path journalFile(const fs::path& root) { return root / "documents" / "debug_logs.jsonl"; }
fs::path reportFolder(const fs::path& root) { return root / "data" / "error_reports"; }
fs::path updateFolder(const fs::path& root) { return root / "data" / "updates"; }
fs::path installerFile(const fs::path& root) { return updateFolder(root) / "update-2.0.exe"; }

void useTokenFile(const fs::path& root) {
  const QString service = QStringLiteral("qel-store-names-test");
  testing::Await(SecretStore(service, q(tokenFolder(root))).write("access_token", "acc-1"));
  EXPECT_EQ(testing::Await(SecretStore(service, q(tokenFolder(root))).read("access_token")), "acc-1");
}

void usePreferences(const fs::path& root) {
  Preferences(q(preferencesFile(root))).setString("user_id", "u-1");
  EXPECT_EQ(Preferences(q(preferencesFile(root))).getString("user_id"), "u-1");
}

void useJournal(const fs::path& root) {
  DebugLogService journal(q(journalFile(root)));
  journal.log("GET", "https://backend.example/v1/auth/profile", 200).waitForFinished();
  const auto entries = testing::Await(journal.getLogs());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].url, "https://backend.example/v1/auth/profile");
}

void useReportQueue(const fs::path& root) {
  ReportQueue queue(q(reportFolder(root)));
  queue.push("event-1", "envelope");
  ASSERT_EQ(queue.pending().size(), 1);
  EXPECT_EQ(queue.load(queue.pending().first()), "envelope");
}

// What the updater does with its folder and file, up to the launch.
void useDownload(const fs::path& root) {
  ensurePrivateFolder(q(updateFolder(root)), kUpdaterTag);
  InstallerFile file(q(installerFile(root)));
  file.write("MZ installer");
  file.close();
  EXPECT_EQ(describe(installerFile(root)), "uid " + std::to_string(::geteuid()) + " mode 600 file MZ installer");
}

const Store kStores[] = {
    {"TokenFile", StoreEntry::file, [](const fs::path& root) { return tokenFolder(root) / "secrets.json"; },
     useTokenFile},
    {"TokenFileTemporary", StoreEntry::file,
     [](const fs::path& root) { return tokenFolder(root) / "secrets.json.tmp"; }, useTokenFile},
    {"Preferences", StoreEntry::file, preferencesFile, usePreferences},
    {"PreferencesLock", StoreEntry::file,
     [](const fs::path& root) { return fs::path(preferencesFile(root).string() + ".lock"); }, usePreferences},
    {"RequestLog", StoreEntry::file, journalFile, useJournal},
    {"ReportQueueFolder", StoreEntry::folder, reportFolder, useReportQueue},
    {"UpdaterDownloadFolder", StoreEntry::folder, updateFolder, useDownload},
    {"UpdaterInstallerFile", StoreEntry::file, installerFile, useDownload},
};

// What stands at the name instead; `elsewhere` is a folder outside the
// store where a link may lead. False when this machine cannot make it.
struct Damage {
  const char* name;
  std::string (*cause)(StoreEntry kind);
  bool (*make)(const fs::path& at, StoreEntry kind, const fs::path& elsewhere);
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

const Damage kDamages[] = {
    {"TheOtherKind",
     [](StoreEntry kind) { return std::string(kind == StoreEntry::file ? "is a folder" : "is a file"); },
     [](const fs::path& at, StoreEntry kind, const fs::path&) {
       makeEntry(at, kind == StoreEntry::file ? StoreEntry::folder : StoreEntry::file);
       return true;
     }},
    {"DanglingLink", [](StoreEntry) { return std::string("is a link"); },
     [](const fs::path& at, StoreEntry, const fs::path& elsewhere) {
       fs::create_symlink(elsewhere / "gone", at);
       return true;
     }},
    {"LinkToAnEntryElsewhere", [](StoreEntry) { return std::string("is a link"); },
     [](const fs::path& at, StoreEntry kind, const fs::path& elsewhere) {
       makeEntry(elsewhere / "target", kind);
       fs::create_symlink(elsewhere / "target", at);
       return true;
     }},
    {"AnotherUsersEntry", [](StoreEntry) { return std::string("belongs to another user"); },
     [](const fs::path& at, StoreEntry kind, const fs::path&) {
       makeEntry(at, kind);
       return ::lchown(at.c_str(), kOtherUser, kOtherUser) == 0 && ::geteuid() != kOtherUser;
     }},
};

class StoreNamesTest : public ::testing::TestWithParam<std::tuple<Store, Damage>> {
 protected:
  void SetUp() override { testing::EnsureApplication(); }
  testing::TempDir temp;
  testing::ConsoleLines console;
};

TEST_P(StoreNamesTest, WhatCannotServeIsKeptAsideAndTheStoreWritesAnew) {
  const auto& [store, damage] = GetParam();
  const fs::path root = temp.path() / "root";
  const fs::path elsewhere = temp.path() / "elsewhere";
  const fs::path at = store.at(root);
  fs::create_directories(at.parent_path());
  fs::create_directories(elsewhere);
  // The folders as the application makes them: closed to others.
  for (fs::path folder = at.parent_path(); folder != temp.path(); folder = folder.parent_path())
    fs::permissions(folder, fs::perms::owner_all);
  if (!damage.make(at, store.kind, elsewhere)) GTEST_SKIP() << "cannot act as another user here";
  const std::string damaged = describe(at);
  const std::string outside = describe(elsewhere);

  store.use(root);

  // The damaged entry, as it was, beside the name.
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(at.parent_path())) {
    if (entry.path().filename().string().rfind(at.filename().string() + ".damaged-", 0) == 0)
      aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(describe(aside[0]), damaged);
  const std::string note = " " + at.string() + " " + damage.cause(store.kind) + "; kept as " + aside[0].string();
  EXPECT_EQ(std::count_if(console.lines().begin(), console.lines().end(),
                          [&](const std::string& line) { return line.find(note) != std::string::npos; }),
            1)
      << note;
  // At the name now: the store's own entry, or nothing where a temporary
  // name was renamed away.
  struct stat now {};
  if (::lstat(at.c_str(), &now) == 0) {
    EXPECT_EQ(now.st_uid, ::geteuid());
    EXPECT_TRUE(store.kind == StoreEntry::file ? S_ISREG(now.st_mode) : S_ISDIR(now.st_mode));
  }
  EXPECT_EQ(describe(elsewhere), outside);
}

INSTANTIATE_TEST_SUITE_P(Names, StoreNamesTest,
                         ::testing::Combine(::testing::ValuesIn(kStores), ::testing::ValuesIn(kDamages)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace qel
