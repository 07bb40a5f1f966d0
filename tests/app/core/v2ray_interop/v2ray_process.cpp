#include "v2ray_process.h"

#include <QTcpSocket>
#include <QThread>

#include <chrono>

#include "support/hang_guard/hang_guard.h"
#include "support/tied_child/tied_child.h"

namespace qel::testing {

V2rayProcess::V2rayProcess(const std::filesystem::path& config,
                           const std::string& certificateFile) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  if (!certificateFile.empty()) {
    environment.insert("SSL_CERT_FILE", QString::fromStdString(certificateFile));
    environment.insert("SSL_CERT_DIR", "/nonexistent");
  }
  process_.setProcessEnvironment(environment);
  process_.setProcessChannelMode(QProcess::MergedChannels);
  Tie(process_);
  process_.start(kV2rayProgram, {"-config", QString::fromStdString(config.string())});
  process_.waitForStarted(kHangGuardMs);
}

V2rayProcess::~V2rayProcess() {
  process_.kill();
  process_.waitForFinished(5000);
}

std::string V2rayProcess::output() {
  process_.waitForReadyRead(200);
  output_ += process_.readAll().toStdString();
  return output_;
}

bool WaitForTcpPort(int port, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", static_cast<quint16>(port));
    if (socket.waitForConnected(200)) return true;
    QThread::msleep(50);
  }
  return false;
}

}  // namespace qel::testing
