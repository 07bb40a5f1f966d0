// What the updater's tests share: a loopback backend over TLS with a
// certificate the process trusts, installer payloads with their digests, a
// launcher that records instead of starting, and updater functions that
// point at a private folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/services/update/installer_launcher.h"
#include "app/services/update/windows_updater.h"
#include "fake_backend/fake_backend.h"
#include "fake_backend/self_signed_cert.h"
#include "support/temp_dir/temp_dir.h"

namespace qel::testing {

// Serves HTTPS with a fresh certificate that becomes trusted by every later
// TLS connection of this process. Make it after the application object.
class TrustedBackend {
 public:
  TrustedBackend();
  FakeBackend& server() { return server_; }
  QString url(const std::string& path) const { return QString::fromStdString(server_.url(path)); }

 private:
  SelfSignedCert cert_;
  FakeBackend server_;
};

// `size` bytes that differ from offset to offset.
std::string payload(std::size_t size);
// Lower-case hexadecimal SHA-256.
QString sha256Hex(const std::string& bytes);

class RecordingInstallerLauncher : public InstallerLauncher {
 public:
  struct Call {
    QString path;
    QStringList arguments;
  };
  bool launch(const QString& path, const QStringList& arguments) override;

  bool answer = true;
  std::vector<Call> calls;
  std::function<void()> onLaunch;
};

constexpr std::size_t kMiB = 1024 * 1024;

// Functions of an updater whose folder is `folder` and whose launches and
// quits are counted; the HTTP client is the real one.
struct UpdaterRig {
  explicit UpdaterRig(const TempDir& temp);
  WindowsUpdater::Functions functions();
  std::shared_ptr<WindowsUpdater> make() { return WindowsUpdater::create(functions()); }
  // The names in the updates folder.
  QStringList files() const;

  QString folder;
  std::shared_ptr<RecordingInstallerLauncher> launcher = std::make_shared<RecordingInstallerLauncher>();
  std::shared_ptr<InstallerLauncher> realLauncher;  // used instead when set
  int quits = 0;
  std::function<void()> onQuit;
};

}  // namespace qel::testing
