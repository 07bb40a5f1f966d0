/*
 * Runs one update at a time. run guards against overlap and holds a reference to itself, while
 * attempt walks through download, hash, verify, the caller's step, re-verify and launch. Every
 * early end is a thrown Stop or another exception, which run turns into removal of the partial
 * file and a failed state. Each step publishes a copy of the state. cancel only sets a flag and
 * closes the client, and attempt checks that flag after every chunk and every awaited step.
 */
#include "app/services/update/windows_updater.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include "app/services/debug_log/debug_log_service.h"
#include "app/services/net/http_client.h"
#include "app/services/storage/storage_paths.h"
#include "app/services/update/installer_file.h"
#include "app/services/update/installer_launcher.h"
#include "app/services/update/sha256.h"

namespace qel {

// How a run ended short of the launch: with a failure, or cancelled.
struct WindowsUpdater::Stop {
  // An empty failure means cancelled: run then deletes the file but publishes no failure.
  std::optional<WindowsUpdateFailure> failure;
};

namespace {

bool isHttps(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

}  // namespace

WindowsUpdater::Functions WindowsUpdater::defaults() {
  Functions functions;
  functions.httpClient = [] { return std::make_unique<HttpClient>(); };
  functions.downloadFolder = [] { return storage_paths::dataFolder() + QStringLiteral("/updates"); };
  functions.launcher = std::make_shared<DetachedInstallerLauncher>();
  functions.quit = [] { QCoreApplication::exit(0); };
  return functions;
}

const QStringList& WindowsUpdater::installerArguments() {
  static const QStringList arguments = {QStringLiteral("/SILENT"), QStringLiteral("/NORESTART"),
                                        QStringLiteral("/RELAUNCH=1")};
  return arguments;
}

// The constructor is private, so every updater is shared-owned, which the shared_from_this in run
// needs.
std::shared_ptr<WindowsUpdater> WindowsUpdater::create(Functions functions) {
  return std::shared_ptr<WindowsUpdater>(new WindowsUpdater(std::move(functions)));
}

WindowsUpdater::WindowsUpdater(Functions functions) : functions_(std::move(functions)) {}

void WindowsUpdater::publish(WindowsUpdateState state) {
  state_ = std::move(state);
  Q_EMIT stateChanged();
}

void WindowsUpdater::fail(WindowsUpdateFailure failure) {
  publish(state_.copyWith({.phase = WindowsUpdatePhase::failed, .failure = failure}));
}

void WindowsUpdater::cancel() {
  cancelled_ = true;
  // A stalled server sends no next piece: the transfer ends now, not then.
  if (client_) client_->close();
}

void WindowsUpdater::reset() {
  cancelled_ = false;
  publish(WindowsUpdateState{});
}

QCoro::Task<bool> WindowsUpdater::run(BeforeLaunch beforeLaunch, QString expectedSha256, QString url,
                                      std::optional<QString> version) {
  if (running_) co_return false;
  // Held across every suspension, so the updater outlives a closed sheet until the run ends.
  const std::shared_ptr<WindowsUpdater> self = shared_from_this();
  running_ = true;
  cancelled_ = false;
  // A fresh state drops the progress and the failure of an earlier run.
  publish(WindowsUpdateState{.phase = WindowsUpdatePhase::downloading});
  // Set by attempt just before the file is created, so stops before that point delete nothing.
  QString path;
  bool launched = false;
  try {
    launched = co_await attempt(std::move(beforeLaunch), expectedSha256, url, version, path);
  } catch (const Stop& stop) {
    _deleteQuietly(path);
    if (stop.failure) fail(*stop.failure);
  } catch (...) {
    _deleteQuietly(path);
    if (!cancelled_) fail(WindowsUpdateFailure::network);
  }
  // Reached on every outcome, so no connection survives the run.
  if (client_) client_->close();
  client_.reset();
  running_ = false;
  co_return launched;
}

QCoro::Task<bool> WindowsUpdater::attempt(BeforeLaunch beforeLaunch, QString expectedSha256, QString url,
                                          std::optional<QString> version, QString& path) {
  // Nothing is fetched from a link that could be read or changed on the way.
  const QUrl link(url);
  if (!isHttps(link)) throw Stop{WindowsUpdateFailure::network};
  client_ = functions_.httpClient();

  const QString folder = functions_.downloadFolder();
  try {
    ensurePrivateFolder(folder, kUpdaterTag);
  } catch (const StorageError&) {
    throw Stop{WindowsUpdateFailure::storage};
  }
  const QString target = folder + QLatin1Char('/') + _installerFileName(url, version);

  HttpRequest request;
  request.url = link;
  request.idleTimeout = functions_.stallLimit;
  HttpStream stream = co_await client_->stream(request);
  // Only 200 is accepted; any other status, such as 206, ends as a network failure.
  if (stream.status() != 200) throw Stop{WindowsUpdateFailure::network};
  // An absent length leaves totalBytes empty, so fraction stays none.
  publish(state_.copyWith({.totalBytes = stream.contentLength()}));

  Sha256 hash;
  std::optional<InstallerFile> file;
  try {
    path = target;
    file.emplace(target);
  } catch (const StorageError&) {
    throw Stop{WindowsUpdateFailure::storage};
  }
  while (std::optional<QByteArray> chunk = co_await stream.next()) {
    // Checked once a chunk has arrived, before it reaches the disk.
    if (cancelled_) throw Stop{};
    try {
      file->write(*chunk);
    } catch (const StorageError&) {
      throw Stop{WindowsUpdateFailure::storage};
    }
    hash.add(*chunk);
    // E.g. chunks of 64 KiB and 10 KiB add up to 75776 bytes received.
    publish(state_.copyWith({.receivedBytes = state_.receivedBytes + chunk->size()}));
  }
  if (cancelled_) throw Stop{};
  try {
    file->close();
  } catch (const StorageError&) {
    throw Stop{WindowsUpdateFailure::storage};
  }

  // E.g. " AB12\n" becomes "ab12", which can match the lower-case output of hex.
  const QString expected = expectedSha256.trimmed().toLower();
  const QString digest = hash.hex();
  // The computed digest is published before the check, so a mismatch still shows it in the state.
  publish(state_.copyWith({.phase = WindowsUpdatePhase::verifying, .digest = digest}));
  checkDigest(expected, expectedSha256, digest, version);
  if (cancelled_) throw Stop{};

  publish(state_.copyWith({.phase = WindowsUpdatePhase::launching}));
  // An exception from the caller's step ends as a network failure unless the run was cancelled.
  co_await beforeLaunch();
  if (cancelled_) throw Stop{};
  // What runs is what is on disk now, after the caller's step, not what
  // came over the wire.
  checkDigest(expected, expectedSha256, sha256OfFile(target).value_or(QString()), version);

  bool started = false;
  // A launcher that throws counts as not started.
  try {
    started = functions_.launcher->launch(target, installerArguments());
  } catch (const std::exception&) {
    started = false;
  }
  if (!started) {
    path.clear();  // the verified installer stays for a later try
    throw Stop{WindowsUpdateFailure::launch};
  }
  // True is returned even though quit has already been asked to end the program.
  functions_.quit();
  co_return true;
}

void WindowsUpdater::checkDigest(const QString& expected, const QString& given, const QString& got,
                                 const std::optional<QString>& version) const {
  // The log shows the expected value as the caller gave it, before trimming.
  if (got == expected) return;
  DebugLogService::instance().log(
      "UPDATE", "sha256 mismatch on " + version.value_or(QStringLiteral("installer")).toStdString(), {}, {},
      "expected " + given.toStdString() + ", got " + got.toStdString());
  throw Stop{WindowsUpdateFailure::checksum};
}

QString WindowsUpdater::_installerFileName(const QString& url, const std::optional<QString>& version) {
  const QString fallback = QStringLiteral("update-") + version.value_or(QStringLiteral("latest")) +
                           QStringLiteral(".exe");
  const QUrl parsed(url);
  // Segments are split before they are decoded: an escaped "/" stays
  // inside its segment and is then replaced like any other sign.
  QString path = parsed.isValid() ? parsed.path(QUrl::FullyEncoded) : QString();
  if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  if (!path.isEmpty()) {
    // A fully encoded path is ASCII, so toLatin1 loses nothing.
    const QString last = QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), -1).toLatin1());
    if (last.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) {
      const QString name = _sanitize(last);
      if (!name.isEmpty()) return name;
    }
  }
  return _sanitize(fallback);
}

// Every sign outside letters, digits, ".", "_" and "-" becomes "_", then each run of dots becomes
// one, so "a..b exe" gives "a.b_exe".
QString WindowsUpdater::_sanitize(const QString& name) {
  static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9._-]"));
  static const QRegularExpression dots(QStringLiteral("\\.{2,}"));
  QString clean = name;
  clean.replace(other, QStringLiteral("_"));
  clean.replace(dots, QStringLiteral("."));
  return clean;
}

// The result of remove is ignored, so a missing file raises no error here.
void WindowsUpdater::_deleteQuietly(const QString& path) {
  if (!path.isEmpty()) QFile::remove(path);
}

}  // namespace qel
