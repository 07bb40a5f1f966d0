/*
 * Shared helpers for the updater tests. TrustedBackend adds its own certificate to the process's
 * default TLS configuration. payload() and sha256Hex() give installer bytes and the digest a test
 * expects for them. RecordingInstallerLauncher stores each launch and answers as told. UpdaterRig
 * starts from the updater's default functions and swaps in its folder, one of two launchers, and a
 * quit counter.
 */
#include "update_download/update_download.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "app/services/net/http_client.h"

namespace qel::testing {

TrustedBackend::TrustedBackend() : server_(cert_) {
  // Every test certificate has the same subject: an older one still
  // trusted would be taken for this one's issuer, so it replaces it.
  static const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
  QSslConfiguration trusting = original;
  trusting.addCaCertificate(QSslCertificate(QByteArray::fromStdString(cert_.pem())));
  QSslConfiguration::setDefaultConfiguration(trusting);
}

std::string payload(std::size_t size) {
  std::string bytes(size, '\0');
  // A fixed seed, so the same size always gives the same bytes from run to run.
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Each byte is the low byte of the state after three shift-and-xor steps.
    c = char(x);
  }
  return bytes;
}

QString sha256Hex(const std::string& bytes) {
  return QString::fromLatin1(
      QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex());
}

bool RecordingInstallerLauncher::launch(const QString& path, const QStringList& arguments) {
  calls.push_back({path, arguments});
  // The hook runs before the answer is returned, so a test can act at the very moment of launch.
  if (onLaunch) onLaunch();
  return answer;
}

UpdaterRig::UpdaterRig(const TempDir& temp)
    : folder(QString::fromStdString((temp.path() / "data" / "updates").string())) {}

WindowsUpdater::Functions UpdaterRig::functions() {
  WindowsUpdater::Functions f = WindowsUpdater::defaults();
  f.downloadFolder = [this] { return folder; };
  // A set realLauncher wins over the recording one.
  f.launcher = realLauncher ? realLauncher : launcher;
  // Each quit is counted first, then the test's hook runs.
  f.quit = [this] {
    ++quits;
    if (onQuit) onQuit();
  };
  return f;
}

QStringList UpdaterRig::files() const {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

}  // namespace qel::testing
