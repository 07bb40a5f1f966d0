// Takes a new version of the program: downloads the installer into the
// updates folder, checks its SHA-256 against the one the backend gave, runs
// the caller's last step (the main screen disconnects), starts the
// installer and ends the program. A failed or cancelled download leaves no
// file behind.
//
// Made per update sheet and held by a shared pointer: a running `run` keeps
// its updater alive, so a sheet closed mid-download still ends the transfer
// and deletes the partial file.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "app/services/async/scheduler.h"
#include "app/services/update/windows_update_state.h"

namespace qel {

class HttpClient;
class InstallerLauncher;

class WindowsUpdater : public QObject, public std::enable_shared_from_this<WindowsUpdater> {
  Q_OBJECT

 public:
  using BeforeLaunch = std::function<QCoro::Task<void>()>;

  // What the updater reaches outside itself, fixed at construction.
  struct Functions {
    std::function<std::unique_ptr<HttpClient>()> httpClient;
    // The updates folder: the application's data folder + "/updates".
    std::function<QString()> downloadFolder;
    std::shared_ptr<InstallerLauncher> launcher;
    // The program's normal exit with code 0, which tears the tunnel down.
    std::function<void()> quit;
    // A download that receives nothing for this long has failed.
    Millis stallLimit{30000};
  };
  static Functions defaults();
  static const QStringList& installerArguments();  // "/SILENT", "/NORESTART", "/RELAUNCH=1"

  static std::shared_ptr<WindowsUpdater> create(Functions functions = defaults());

  const WindowsUpdateState& state() const { return state_; }
  bool running() const { return running_; }

  // True when the installer was started (the program then ends); false on
  // refusal (a run in progress), cancellation or failure, which the state
  // names.
  QCoro::Task<bool> run(BeforeLaunch beforeLaunch, QString expectedSha256, QString url,
                        std::optional<QString> version);
  // Stops the running download at once; a run waiting for the caller's last
  // step stops before the launch.
  void cancel();
  // Back to the offer: available, 0 bytes.
  void reset();

  static QString _installerFileName(const QString& url, const std::optional<QString>& version);
  static QString _sanitize(const QString& name);
  static void _deleteQuietly(const QString& path);

 Q_SIGNALS:
  // On every publish, also of a state equal to the last.
  void stateChanged();

 private:
  explicit WindowsUpdater(Functions functions);
  struct Stop;

  QCoro::Task<bool> attempt(BeforeLaunch beforeLaunch, QString expectedSha256, QString url,
                            std::optional<QString> version, QString& path);
  void checkDigest(const QString& digest, const QString& expected, const QString& got,
                   const std::optional<QString>& version) const;
  void publish(WindowsUpdateState state);
  void fail(WindowsUpdateFailure failure);

  Functions functions_;
  WindowsUpdateState state_;
  std::unique_ptr<HttpClient> client_;
  bool cancelled_ = false;
  bool running_ = false;
};

}  // namespace qel
