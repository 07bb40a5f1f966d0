// The secret store, run twice by CTest: with an unlocked keyring daemon on a
// private session bus (QEL_EXPECT_KEYCHAIN=1), and with no bus at all.
#include <gtest/gtest.h>

#include <QFile>

#include <qt6keychain/keychain.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "app/services/auth/auth_service.h"
#include "app/services/storage/preferences.h"
#include "app/services/storage/secret_store.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"

namespace qel {
namespace {

// The stores under test and keychainValue use the same service name, so both see the same
// credential entries.
const QString kService = QStringLiteral("qel-test");

bool expectKeychain() {
  // Only the exact value "1" selects the run with a keyring.
  const char* value = std::getenv("QEL_EXPECT_KEYCHAIN");
  return value && std::string(value) == "1";
}

// What the credential store itself holds for the key, or none.
std::optional<std::string> keychainValue(const std::string& key) {
  QKeychain::ReadPasswordJob job(kService);
  // QKeychain jobs delete themselves when finished by default. That would destroy this job, which
  // lives on the stack. A timeout or any job error, including a missing entry, answers nothing.
  job.setAutoDelete(false);
  job.setKey(QString::fromStdString(key));
  bool done = false;
  QObject::connect(&job, &QKeychain::Job::finished, &job, [&] { done = true; });
  job.start();
  if (!testing::RunUntil([&] { return done; })) return std::nullopt;
  if (job.error() != QKeychain::NoError) return std::nullopt;
  return job.textData().toStdString();
}

mode_t modeOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
  // Only the permission bits are kept. A path that cannot be stat'ed answers 0.
  return info.st_mode & 07777;
}

QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApplication(); }
  QString folder() const { return QString::fromStdString(dir.path().string()); }
  testing::TempDir dir;
  // `store` is initialised with folder(), which reads `dir`. That works only because `dir` is
  // declared before it.
  SecretStore store{kService, folder()};
};

TEST_F(SecretStoreTest, ValuesSurviveANewStoreAndRemoveForgetsThem) {
  // The credential store outlives the temporary folder. So each test removes the keys it wrote
  // before it ends, as on the last line here.
  testing::Await(store.write("access_token", "token-a"));
  testing::Await(store.write("refresh_token", "token-r"));
  testing::Await(store.write("access_token", "token-a2"));

  SecretStore later(kService, folder());
  EXPECT_EQ(testing::Await(later.read("access_token")), "token-a2");
  EXPECT_EQ(testing::Await(later.read("access_token")), "token-a2");  // the cached copy stays
  EXPECT_EQ(testing::Await(later.read("refresh_token")), "token-r");
  EXPECT_EQ(testing::Await(later.read("session_id")), std::nullopt);

  testing::Await(later.remove("access_token"));
  // Removing a key that was never written still completes.
  testing::Await(later.remove("never_written"));
  SecretStore fresh(kService, folder());
  EXPECT_EQ(testing::Await(fresh.read("access_token")), std::nullopt);
  EXPECT_EQ(testing::Await(fresh.read("refresh_token")), "token-r");
  testing::Await(fresh.remove("refresh_token"));
}

TEST_F(SecretStoreTest, SecretsGoToTheCredentialStoreElseToAnOwnerOnlyFile) {
  testing::Await(store.write("access_token", "secret-text-1"));
  const QString file = store.fallbackFilePath();
  // In the run with a keyring, the secret goes only to the credential store and no file is
  // created. Without one, it goes into a file readable by its owner alone (0600), and the file is
  // deleted once its last value is removed.
  if (expectKeychain()) {
    EXPECT_EQ(keychainValue("access_token"), "secret-text-1");
    EXPECT_FALSE(QFile::exists(file));
  } else {
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_TRUE(contentOf(file).contains("secret-text-1"));
    testing::Await(store.remove("access_token"));
    EXPECT_FALSE(QFile::exists(file));  // nothing left, no file left
  }
  testing::Await(store.remove("access_token"));
}

TEST_F(SecretStoreTest, AValueLeftInTheFileMovesIntoTheCredentialStore) {
  {
    QFile file(store.fallbackFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The fallback file is a JSON object keyed by secret name. With a keyring, a read moves that
    // one value out of the file into the credential store and leaves the other keys in place.
    // Without one, the value is simply read from the file.
    file.write(R"({"refresh_token":"from-file","other":"kept"})");
  }
  EXPECT_EQ(testing::Await(store.read("refresh_token")), "from-file");
  if (expectKeychain()) {
    EXPECT_EQ(keychainValue("refresh_token"), "from-file");
    const QByteArray left = contentOf(store.fallbackFilePath());
    EXPECT_FALSE(left.contains("from-file"));
    EXPECT_TRUE(left.contains("kept"));
  }
  testing::Await(store.remove("refresh_token"));
  testing::Await(store.remove("other"));
}

// A store of a shorter life than the process may go while the credential
// store still works on its request: the request ends there, answers
// nothing, and leaves the file as it was.
TEST_F(SecretStoreTest, ARequestThatOutlivesItsStoreEndsThere) {
  const QByteArray seeded = R"({"access_token":"kept"})";
  const struct {
    const char* name;
    // The three requests are lambdas of different types, so std::function holds them. The read
    // case is itself a coroutine so that it can check what the read answers. Each request is
    // started, then its store is destroyed before Await drives it.
    std::function<QCoro::Task<void>(SecretStore&)> request;
  } cases[] = {
      {"read", [](SecretStore& gone) -> QCoro::Task<void> {
         EXPECT_EQ(co_await gone.read("access_token"), std::nullopt);
       }},
      {"write", [](SecretStore& gone) { return gone.write("access_token", "after"); }},
      {"remove", [](SecretStore& gone) { return gone.remove("access_token"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      QFile file(store.fallbackFilePath());
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(seeded);
    }
    auto shortLived = std::make_unique<SecretStore>(kService, folder());
    QCoro::Task<void> request = c.request(*shortLived);
    shortLived.reset();
    testing::Await(std::move(request));
    // None of the requests may change the file after its store is gone.
    EXPECT_EQ(contentOf(store.fallbackFilePath()), seeded);
  }
  testing::Await(store.remove("access_token"));
}

TEST_F(SecretStoreTest, TokensNeverReachThePreferencesFile) {
  const QString prefsFile = folder() + "/prefs.ini";
  Preferences prefs(prefsFile);
  // An older build kept the tokens in the preferences.
  prefs.setString("access_token", "legacy-access");
  prefs.setString("refresh_token", "legacy-refresh");
  // Legacy tokens stay readable through AuthService. The first read returns the old access token
  // and removes both token keys from the preferences.
  AuthService auth(prefs, store, KeepaliveClient());

  EXPECT_EQ(testing::Await(auth.getAccessToken()), "legacy-access");
  EXPECT_FALSE(prefs.contains("access_token"));
  EXPECT_FALSE(prefs.contains("refresh_token"));

  // After the flush, no token or session id may appear in the preferences file, but the user id
  // belongs there. A new SecretStore reads the saved token back.
  testing::Await(auth.saveTokens("access-xyz", "refresh-xyz", std::string("session-xyz")));
  testing::Await(auth.saveUserId("user-1"));
  prefs.flush();
  const QByteArray onDisk = contentOf(prefsFile);
  for (const char* secret : {"legacy-access", "legacy-refresh", "access-xyz", "refresh-xyz",
                             "session-xyz"}) {
    EXPECT_FALSE(onDisk.contains(secret)) << secret;
  }
  EXPECT_TRUE(onDisk.contains("user-1"));
  if (expectKeychain()) {
    EXPECT_EQ(keychainValue("access_token"), "access-xyz");
    EXPECT_EQ(keychainValue("refresh_token"), "refresh-xyz");
    EXPECT_EQ(keychainValue("session_id"), "session-xyz");
  }
  SecretStore later(kService, folder());
  EXPECT_EQ(testing::Await(later.read("access_token")), "access-xyz");

  // Clearing logs out and also forgets the user id and the session id.
  testing::Await(auth.clearTokens());
  EXPECT_FALSE(testing::Await(auth.isLoggedIn()));
  EXPECT_EQ(auth.getUserId(), std::nullopt);
  SecretStore afterClear(kService, folder());
  EXPECT_EQ(testing::Await(afterClear.read("session_id")), std::nullopt);
}

}  // namespace
}  // namespace qel
