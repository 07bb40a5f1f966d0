/*
 * Gathers a status snapshot for testing: the connection state, whether the tunnel adapter exists,
 * the last disconnect reason and counts of tunnel events taken from the xray log. snapshot wraps
 * every source in _guard, so one that throws yields its fallback and the rest are still read. The
 * VpnCore channel is built on first use on the installed messenger and dropped when the messenger
 * is withdrawn, so the next call builds it again.
 */
#include "app/services/diagnostics/test_status_service.h"

#include <stdexcept>

#include "app/core/messenger/app_messenger.h"
#include "app/services/diagnostics/xray_log_service.h"

namespace qel {

namespace {

QCoro::Task<bool> hasTunnelAdapter(KeepaliveClient& host) {
  std::string method = "hasTunnelUtun";
  const auto reply = co_await host.query(std::move(method));
  // No reply or a null reply counts as no adapter; a reply of another kind throws, which _guard in
  // snapshot turns into false.
  if (!reply || reply->IsNull()) co_return false;
  const bool* present = reply->get_if<bool>();
  if (present == nullptr) throw std::runtime_error("hasTunnelUtun answered no boolean");
  co_return *present;
}

}  // namespace

TestStatusService& TestStatusService::instance() {
  static TestStatusService* service = new TestStatusService();
  return *service;
}

// Its own facade never initializes, so its status callback never runs.
TestStatusService::TestStatusService() : v2ray_([](const V2RayStatus&) {}) {}

VpnCore& TestStatusService::vpnCore() {
  if (!_vpnCore) {
    const auto messenger = app_messenger::get();
    // Thrown inside lastReason, so _guard there turns it into no reason and the snapshot shows
    // "-".
    if (!messenger) throw std::logic_error("the application messenger is not installed");
    _vpnCore.emplace(uie::AppMethodChannel(*messenger, VpnCore::kHostChannel));
    app_messenger::onWithdraw([this] { _vpnCore.reset(); });
  }
  return *_vpnCore;
}

// The source is awaited inside the try, so an exception it raises when resumed is caught and
// replaced by the fallback.
template <typename T>
QCoro::Task<T> TestStatusService::_guard(QCoro::Task<T> source, T fallback) {
  try {
    T value = co_await std::move(source);
    co_return value;
  } catch (...) {
    co_return fallback;
  }
}

QCoro::Task<std::optional<std::string>> TestStatusService::lastReason() {
  std::optional<std::string> reason = co_await vpnCore().lastDisconnectReason();
  co_return reason;
}

QCoro::Task<TestStatusSnapshot> TestStatusService::snapshot() {
  TestStatusSnapshot snapshot;
  std::string unknown = "UNKNOWN";
  // "UNKNOWN" when reading the state throws.
  snapshot.connectionState = co_await _guard(v2ray_.getConnectionState(), std::move(unknown));
  snapshot.utunPresent = co_await _guard(hasTunnelAdapter(host_), false);
  std::optional<std::string> none;
  const auto reason = co_await _guard(lastReason(), std::move(none));
  // Both a missing reason and an empty one show as "-".
  snapshot.lastDisconnectReason = reason && !reason->empty() ? *reason : "-";
  std::vector<std::string> noLines;
  const auto lines = co_await _guard(XrayLogService::instance().getLogs(), std::move(noLines));
  // Counts are taken from an empty list when reading the xray log fails.
  snapshot.counts = TunnelEventCounts::fromLogs(lines);
  co_return snapshot;
}

}  // namespace qel
