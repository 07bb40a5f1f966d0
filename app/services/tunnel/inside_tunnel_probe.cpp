/*
 * Checks reachability by opening a plain TCP connection with QTcpSocket and closing it at once;
 * anyOpens tries the targets in order through opens.
 */
#include "app/services/tunnel/inside_tunnel_probe.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QTcpSocket>

namespace qel {

QCoro::Task<bool> InsideTunnelProbe::opens(std::string address, quint16 port, Millis timeout) {
  QTcpSocket socket;
  QElapsedTimer elapsed;
  elapsed.start();
  socket.connectToHost(QString::fromStdString(address), port);
  // A refused or unroutable connect ends at once; only silence waits.
  while (socket.state() != QAbstractSocket::ConnectedState &&
         socket.state() != QAbstractSocket::UnconnectedState) {
    // The remaining budget is recomputed after each state change: with 3000 ms and a change at
    // 1200 ms, the next wait is 1800 ms.
    const Millis left = timeout - Millis(elapsed.elapsed());
    if (left <= Millis(0)) break;
    const auto changed = co_await qCoro(&socket, &QAbstractSocket::stateChanged, left);
    // An empty result means no state change before the budget ran out.
    if (!changed) break;
  }
  const bool connected = socket.state() == QAbstractSocket::ConnectedState;
  // Closed at once without a graceful shutdown; only the state before abort is reported.
  socket.abort();
  co_return connected;
}

QCoro::Task<bool> InsideTunnelProbe::anyOpens(InsideTunnelTargets targets) {
  for (const std::string& address : targets.addresses) {
    if (co_await opens(address, targets.port, targets.timeout)) co_return true;
  }
  co_return false;
}

}  // namespace qel
