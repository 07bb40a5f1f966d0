/*
 * Keeps named secret strings in the platform credential store through QtKeychain jobs, and in a
 * JSON file of string pairs in the data folder when the store does not answer. Each public read,
 * write or remove first calls followFolder so the per-key cache matches the current folder. It
 * then awaits one keychain job and checks alive_ to learn whether the object outlived the wait.
 * Last, it brings the fallback file in line through setFallback, which rewrites the whole map with
 * loadFallback and storeFallback. Keychain errors that count as an answer, and file failures that
 * cannot be kept aside, throw std::runtime_error through fail.
 */
#include "app/services/storage/secret_store.h"

#include <QDir>
#include <QFile>

#include <qt6keychain/keychain.h>

#include <nlohmann/json.hpp>

#include <QCoroSignal>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "app/services/storage/damaged_entry.h"
#include "app/services/storage/storage_paths.h"

namespace qel {
namespace {

// Starts with a slash because fallbackFilePath appends it straight to the folder path.
constexpr const char* kFallbackFile = "/secrets.json";
// Tag and consequence text handed to keepUnfitAside and keepDamagedAside for every entry this file
// sets aside.
constexpr char kSecretsTag[] = "[SECRETS]";
constexpr char kSecretsGone[] = "going on without the secrets it held";

// A store that is missing, unreachable or broken has not answered; a user
// who refused access has, and that is a failure to report.
bool answered(QKeychain::Error error) {
  // Every other error, such as a denied access, counts as an answer, so the keychain helpers throw
  // on it instead of falling back to the file; EntryNotFound is handled by them before this is
  // asked.
  return error != QKeychain::NoBackendAvailable && error != QKeychain::NotImplemented &&
         error != QKeychain::OtherError;
}

// The job is released through the event loop: it is still inside its own
// finished() signal when the coroutine resumes.
template <typename JobT>
using JobPtr = std::unique_ptr<JobT, void (*)(QObject*)>;

template <typename JobT>
JobPtr<JobT> makeJob(const QString& service, const std::string& key) {
  // The deleter defers deletion to the event loop, and the job is freed when the JobPtr leaves the
  // calling coroutine's frame.
  JobPtr<JobT> job(new JobT(service), [](QObject* object) { object->deleteLater(); });
  // Keeps the job from deleting itself after finished(), so only the JobPtr frees it and error(),
  // textData() and errorString() stay readable afterwards.
  job->setAutoDelete(false);
  job->setKey(QString::fromStdString(key));
  return job;
}

QCoro::Task<QKeychain::Error> runJob(QKeychain::Job& job) {
  job.start();
  // The awaiter is made right after start(), and the result is taken from the job only once
  // finished() has fired.
  auto finished = qCoro(&job, &QKeychain::Job::finished);
  co_await std::move(finished);
  co_return job.error();
}

// Marked noreturn so the keychain coroutines may end on it without a co_return.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("SecretStore: " + what); }

// The whole file, read without following a link; none with errno set.
std::optional<std::string> readFallbackText(const QByteArray& name) {
  // O_NOFOLLOW makes a symlink at the name fail instead of being followed, O_NONBLOCK keeps the
  // open from hanging on a FIFO, and O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved before close, which may change it, because loadFallback reads errno after a
      // nullopt to tell a missing file (ENOENT) from a broken one.
      const int error = errno;
      ::close(fd);
      // End of file: the text read so far is returned; an empty file gives "", which then fails to
      // parse and is kept aside.
      if (n == 0) return text;
      errno = error;
      return std::nullopt;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

// A function-local static built on first call with the private constructor, so it has no fixed
// folder and its path follows storage_paths::dataFolder().
SecretStore& SecretStore::instance() {
  static SecretStore store;
  return store;
}

SecretStore::SecretStore() : service_(QStringLiteral("qel")) {}

// The file stays in the given folder whatever root storage_paths is given later.
SecretStore::SecretStore(QString service, QString fallbackFolder)
    : service_(std::move(service)), fixedFolder_(std::move(fallbackFolder)) {}

// Drops every cached value when the folder differs from the one seen last, so after
// storage_paths::setRoot a value cached for one file is not served for another; with a fixed
// folder only the first call changes cachedFolder_.
void SecretStore::followFolder() {
  const QString folder = fixedFolder_.value_or(storage_paths::dataFolder());
  if (folder != cachedFolder_) {
    cache_.clear();
    cachedFolder_ = folder;
  }
}

QString SecretStore::fallbackFilePath() const {
  return fixedFolder_.value_or(storage_paths::dataFolder()) + QLatin1String(kFallbackFile);
}

QCoro::Task<SecretStore::KeychainRead> SecretStore::keychainRead(const std::string& key) {
  auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
  const QKeychain::Error error = co_await runJob(*job);
  // Only a successful read carries a value; notFound and unavailable come back with an empty
  // string that callers ignore.
  if (error == QKeychain::NoError) co_return KeychainRead{Outcome::done, job->textData().toStdString()};
  if (error == QKeychain::EntryNotFound) co_return KeychainRead{Outcome::notFound, {}};
  if (!answered(error)) co_return KeychainRead{Outcome::unavailable, {}};
  fail("cannot read " + key + ": " + job->errorString().toStdString());
}

QCoro::Task<SecretStore::Outcome> SecretStore::keychainWrite(const std::string& key,
                                                             const std::string& value) {
  auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
  job->setTextData(QString::fromStdString(value));
  const QKeychain::Error error = co_await runJob(*job);
  if (error == QKeychain::NoError) co_return Outcome::done;
  if (!answered(error)) co_return Outcome::unavailable;
  fail("cannot write " + key + ": " + job->errorString().toStdString());
}

QCoro::Task<SecretStore::Outcome> SecretStore::keychainRemove(const std::string& key) {
  auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
  const QKeychain::Error error = co_await runJob(*job);
  if (error == QKeychain::NoError) co_return Outcome::done;
  if (error == QKeychain::EntryNotFound) co_return Outcome::notFound;
  if (!answered(error)) co_return Outcome::unavailable;
  fail("cannot remove " + key + ": " + job->errorString().toStdString());
}

// An unreadable or unparsable file is kept aside and read as empty, so one broken file costs its
// secrets but never blocks the store; only a failure to keep it aside throws.
std::map<std::string, std::string> SecretStore::loadFallback() const {
  std::map<std::string, std::string> values;
  const QString path = fallbackFilePath();
  // Whatever stands at the file's name and cannot serve is kept aside, so
  // the next write makes the file anew; the secrets it held are lost, and
  // the user signs in again.
  if (!keepUnfitAside(path, StoreEntry::file, kSecretsTag, kSecretsGone)) fail("cannot read " + path.toStdString());
  const std::optional<std::string> text = readFallbackText(QFile::encodeName(path));
  if (!text) {
    if (errno == ENOENT) return values;
    const std::string cause = std::string("cannot be read (") + std::strerror(errno) + ")";
    if (!keepDamagedAside(path, kSecretsTag, cause, kSecretsGone)) fail("cannot read " + path.toStdString());
    return values;
  }
  // With exceptions off, bad JSON yields a discarded value, which is not an object and so goes the
  // damaged way.
  const nlohmann::json stored = nlohmann::json::parse(*text, nullptr, false);
  if (!stored.is_object()) {
    if (!keepDamagedAside(path, kSecretsTag, "does not parse", kSecretsGone)) fail("cannot read " + path.toStdString());
    return values;
  }
  for (const auto& [key, value] : stored.items()) {
    // Entries whose value is not a string are dropped; for {"a":"x","b":1} only a is loaded, and
    // the next store rewrites the file without b.
    if (value.is_string()) values[key] = value.get<std::string>();
  }
  return values;
}

// Written to a new file that only the owner can open, then renamed over the
// old one, so no reader ever sees a half-written or wider-open file.
void SecretStore::storeFallback(const std::map<std::string, std::string>& values) const {
  const QByteArray path = QFile::encodeName(fallbackFilePath());
  // An empty map removes the file instead of writing "{}"; a file that is already missing is not
  // an error.
  if (values.empty()) {
    if (::unlink(path.constData()) != 0 && errno != ENOENT) fail("cannot remove " + path.toStdString());
    return;
  }
  const std::string text = nlohmann::json(values).dump();
  const QByteArray temp = path + ".tmp";
  // What an interrupted write left is removed; anything else at the name
  // is kept aside, so that it never blocks a write for good.
  if (!keepUnfitAside(QFile::decodeName(temp), StoreEntry::file, kSecretsTag, "writing the secrets anew"))
    fail("cannot create " + temp.toStdString());
  ::unlink(temp.constData());
  // Mode 0600 with O_EXCL and O_NOFOLLOW: only a fresh regular file made by this call is written,
  // never a link or an older file.
  const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot create " + temp.toStdString() + ": " + std::strerror(errno));
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A zero or failed write stops the loop with written short of the size, which makes ok false
    // below.
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // fsync before the rename so the contents are on disk before they replace the old file.
  const bool ok = written == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  // On any failure the temporary file goes and the old file is left as it was.
  if (!ok || ::rename(temp.constData(), path.constData()) != 0) {
    ::unlink(temp.constData());
    fail("cannot write " + path.toStdString());
  }
}

// Read, change, rewrite of the whole map. Removing a key the file lacks returns without writing,
// so a read that finds the key in the keychain does not rewrite the file each time, though
// loadFallback still runs.
void SecretStore::setFallback(const std::string& key, const std::optional<std::string>& value) {
  auto values = loadFallback();
  if (value) {
    values[key] = *value;
  } else if (values.erase(key) == 0) {
    return;
  }
  storeFallback(values);
}

QCoro::Task<std::optional<std::string>> SecretStore::read(std::string key) {
  followFolder();
  // A copy: QCoro 0.8 moves from a co_returned lvalue, which would empty the cache.
  if (auto cached = cache_.find(key); cached != cache_.end())
    co_return std::optional<std::string>(cached->second);
  // Taken before the first wait; if the store is destroyed meanwhile, no member is touched after
  // resuming.
  const std::weak_ptr<bool> alive = alive_;
  const KeychainRead fromKeychain = co_await keychainRead(key);
  if (alive.expired()) co_return std::nullopt;
  std::optional<std::string> value;
  if (fromKeychain.outcome == Outcome::done) {
    value = fromKeychain.value;
    // A value the keychain holds makes any copy in the file redundant, so that copy is removed.
    setFallback(key, std::nullopt);
  } else {
    auto stored = loadFallback();
    if (auto found = stored.find(key); found != stored.end()) value = found->second;
    // The value moves to the keychain only when the keychain answered that it has no entry; when
    // it was unavailable, the value stays in the file.
    if (value && fromKeychain.outcome == Outcome::notFound) {
      const Outcome moved = co_await keychainWrite(key, *value);
      if (alive.expired()) co_return value;
      // The file copy goes only after the keychain write succeeded; otherwise it remains, and the
      // next read tries the move again.
      if (moved == Outcome::done) setFallback(key, std::nullopt);
    }
  }
  // Absence is cached as well; a throw from keychainRead or the file leaves the cache without the
  // key.
  cache_[key] = value;
  co_return value;
}

QCoro::Task<void> SecretStore::write(std::string key, std::string value) {
  followFolder();
  // Dropped before the wait, so a read during it asks the keychain instead of returning the old
  // value.
  cache_.erase(key);
  const std::weak_ptr<bool> alive = alive_;
  const Outcome stored = co_await keychainWrite(key, value);
  if (alive.expired()) co_return;
  // keychainWrite throws on an answered error, so the file only takes the value when the keychain
  // was unavailable.
  if (stored == Outcome::done) {
    setFallback(key, std::nullopt);
  } else {
    setFallback(key, value);
  }
  cache_[key] = value;
}

QCoro::Task<void> SecretStore::remove(std::string key) {
  followFolder();
  cache_.erase(key);
  const std::weak_ptr<bool> alive = alive_;
  // The outcome is not needed: the key is removed from the file either way, and answered errors
  // have already thrown.
  co_await keychainRemove(key);
  if (alive.expired()) co_return;
  setFallback(key, std::nullopt);
  // Cached as absent, so the next read does not ask the keychain.
  cache_[key] = std::nullopt;
}

}  // namespace qel
