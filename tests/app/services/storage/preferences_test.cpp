// Preferences: typed values in one INI file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <string>
#include <vector>

#include "app/services/storage/preferences.h"
#include "app/services/storage/storage_paths.h"
#include "support/console_capture/console_capture.h"
#include "support/event_loop/run_until.h"
#include "support/file_rewrites/file_rewrites.h"
#include "support/temp_dir/temp_dir.h"

namespace qel {
namespace {

class PreferencesTest : public ::testing::Test {
 protected:
  // Preferences depends on a running application object, which EnsureApplication provides before
  // each test.
  void SetUp() override { testing::EnsureApplication(); }
  QString file() const { return QString::fromStdString((dir.path() / "prefs.ini").string()); }
  testing::TempDir dir;
};

TEST_F(PreferencesTest, EachValueKeepsItsTypeAcrossReopening) {
  {
    Preferences prefs(file());
    prefs.setString("master_server_url", "https://backend.example/api");
    // Newlines, ';', '=' and brackets must survive the INI syntax unchanged. The integer needs
    // more than 32 bits.
    prefs.setString("qel.stats.sessions.v1", "[{\"s\":1,\"e\":null}]\n; = [x]");
    prefs.setInt("last_logs_upload_at_ms", 1735689600123);
    prefs.setInt("negative", -7);
    prefs.setBool("mirror_whitelist_mode", true);
    prefs.setBool("off", false);
    prefs.setString("looks_like_int", "42");
  }
  Preferences prefs(file());
  EXPECT_EQ(prefs.getString("master_server_url"), "https://backend.example/api");
  EXPECT_EQ(prefs.getString("qel.stats.sessions.v1"), "[{\"s\":1,\"e\":null}]\n; = [x]");
  EXPECT_EQ(prefs.getInt("last_logs_upload_at_ms"), 1735689600123);
  EXPECT_EQ(prefs.getInt("negative"), -7);
  EXPECT_EQ(prefs.getBool("mirror_whitelist_mode"), true);
  EXPECT_EQ(prefs.getBool("off"), false);

  // A typed read of a value stored with another type answers nothing.
  struct WrongType {
    const char* key;
    bool asString, asInt, asBool;
  };
  // Each type is kept apart, so a read of the wrong type answers nothing. The string "42" is not
  // an int, and a missing key answers nothing for any type.
  for (const WrongType& c : {WrongType{"looks_like_int", true, false, false},
                             WrongType{"last_logs_upload_at_ms", false, true, false},
                             WrongType{"mirror_whitelist_mode", false, false, true},
                             WrongType{"absent", false, false, false}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(prefs.getString(c.key).has_value(), c.asString);
    EXPECT_EQ(prefs.getInt(c.key).has_value(), c.asInt);
    EXPECT_EQ(prefs.getBool(c.key).has_value(), c.asBool);
  }
}

TEST_F(PreferencesTest, AWriteReplacesAValueOfAnotherTypeAndRemoveDropsIt) {
  Preferences prefs(file());
  prefs.setInt("key", 5);
  // A write of another type replaces the old value instead of adding a second one beside it. The
  // final reopen checks that the removal reached the file.
  prefs.setString("key", "five");
  EXPECT_FALSE(prefs.getInt("key"));
  EXPECT_EQ(prefs.getString("key"), "five");
  EXPECT_TRUE(prefs.contains("key"));
  prefs.remove("key");
  EXPECT_FALSE(prefs.contains("key"));
  prefs.flush();
  EXPECT_FALSE(Preferences(file()).getString("key"));
}

TEST_F(PreferencesTest, AFileThatDoesNotParseIsKeptAsideAndTheNextSaveLands) {
  struct Case {
    const char* name;
    QByteArray content;
    bool damaged;
  };
  const std::vector<Case> cases = {
      {"a line without a value", "[string]\nuser_id=u0\nnot a setting\n", true},
      {"an unclosed section", "[string\nuser_id=u0\n", true},
      {"binary garbage", QByteArray("\xff\xfe\x00\x01garbage=\n", 14), true},
      {"intact", "[string]\nuser_id=u0\n", false},
  };
  QDir folder(QString::fromStdString(dir.path().string()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is emptied first, so exactly one set-aside copy per damaged case can be counted.
    for (const QString& left : folder.entryList(QDir::Files)) folder.remove(left);
    {
      QFile damaged(file());
      ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
      damaged.write(c.content);
    }
    testing::ConsoleLines console;
    // A damaged file is renamed to prefs.ini.damaged-<suffix> with its bytes untouched, and one
    // line names both paths. The store then starts empty, so user_id is lost. An intact file keeps
    // user_id, and nothing is set aside or printed.
    Preferences prefs(file());
    prefs.setString("session_id", "s1");
    prefs.setInt("profile_cache_ts_v1", 1735689600123);
    prefs.flush();  // threw "cannot write" on a damaged file

    Preferences reopened(file());
    EXPECT_EQ(reopened.getString("session_id"), "s1");
    EXPECT_EQ(reopened.getInt("profile_cache_ts_v1"), 1735689600123);
    // A damaged store starts afresh; an intact one keeps its values.
    EXPECT_EQ(reopened.getString("user_id").has_value(), !c.damaged);

    const QStringList aside = folder.entryList({"prefs.ini.damaged-*"}, QDir::Files);
    const auto notes = testing::ConsoleLines::startingWith("[Preferences] " + file().toStdString() + " does not parse; kept as ");
    ASSERT_EQ(aside.size(), c.damaged ? 1 : 0);
    ASSERT_EQ(notes.size(), c.damaged ? 1u : 0u);
    if (!c.damaged) continue;
    QFile kept(folder.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), c.content);
    EXPECT_NE(notes.front().find(folder.filePath(aside.first()).toStdString()), std::string::npos);
  }
}

TEST_F(PreferencesTest, TheProcessStoreFollowsTheStorageRoot) {
  const QString root = QString::fromStdString(dir.path().string());
  // instance() opens root/config/preferences.ini under the current root. Changing the root saves
  // the held-back writes to the old file and switches to the new one. Going back reads the old
  // value again.
  storage_paths::setRoot(root + "/one");
  Preferences::instance().setString("user_id", "u1");
  EXPECT_EQ(Preferences::instance().filePath(), root + "/one/config/preferences.ini");
  storage_paths::setRoot(root + "/two");
  EXPECT_FALSE(Preferences::instance().getString("user_id"));
  EXPECT_TRUE(QFile::exists(root + "/one/config/preferences.ini")) << "held back, saved before the move";
  EXPECT_EQ(Preferences(root + "/one/config/preferences.ini").getString("user_id"), "u1");
  EXPECT_FALSE(Preferences::instance().getString("user_id"));
  storage_paths::setRoot(root + "/one");
  EXPECT_EQ(Preferences::instance().getString("user_id"), "u1");
  // The root is reset so the process store does not stay in this test's temporary folder.
  storage_paths::setRoot(QString());
}

// Every save rewrites the whole file, the statistics' history with it.
TEST_F(PreferencesTest, WritesMadeTogetherLandInOneRewriteWithoutAFlush) {
  // Writes are held back and saved together by a later pass of the event loop. Twelve changes,
  // counting the overwrite and the removal, give zero rewrites at first and then exactly one.
  // Reads already see the held-back values.
  testing::FileRewrites rewrites(file().toStdString());
  ASSERT_TRUE(rewrites.watching());
  Preferences prefs(file());
  for (int i = 0; i < 10; ++i) prefs.setInt("key" + std::to_string(i), i);
  prefs.setString("key3", "three");
  prefs.remove("key9");
  EXPECT_EQ(prefs.getString("key3"), "three") << "read back before it is saved";
  EXPECT_EQ(rewrites.count(), 0);
  ASSERT_TRUE(testing::RunUntil([&] { return rewrites.count() > 0; }));
  EXPECT_EQ(rewrites.count(), 1);
  Preferences reopened(file());
  EXPECT_EQ(reopened.getInt("key0"), 0);
  EXPECT_EQ(reopened.getString("key3"), "three");
  EXPECT_FALSE(reopened.contains("key9"));

  // Writes that change nothing, and removing what is not there, save nothing.
  prefs.setInt("key0", 0);
  prefs.setString("key3", "three");
  prefs.remove("key9");
  prefs.flush();
  EXPECT_EQ(rewrites.count(), 1);
  prefs.setInt("key0", 1);
  prefs.flush();
  EXPECT_EQ(rewrites.count(), 2) << "a real change, saved by the flush at once";
  EXPECT_EQ(Preferences(file()).getInt("key0"), 1);
}

TEST_F(PreferencesTest, WhatIsHeldBackIsSavedWhenTheStoreGoes) {
  // Destroying the store must save what it still holds back, even with no flush and no event loop
  // run.
  testing::FileRewrites rewrites(file().toStdString());
  {
    Preferences prefs(file());
    prefs.setString("win_close_action", "quit");
    EXPECT_EQ(rewrites.count(), 0);
  }
  EXPECT_EQ(rewrites.count(), 1);
  EXPECT_EQ(Preferences(file()).getString("win_close_action"), "quit");
}

}  // namespace
}  // namespace qel
