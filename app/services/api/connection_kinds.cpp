/*
 * Lists the non-loopback network interfaces that are up and running, and classes each one as
 * Wi-Fi, mobile, Ethernet or other. The kind comes first from the DEVTYPE line of the interface's
 * sysfs uevent and otherwise from Qt's interface type. networkTypeOf then folds the list into one
 * backend network-type text, with Wi-Fi taking precedence over mobile.
 */
#include "app/services/api/connection_kinds.h"

#include <QFile>
#include <QNetworkInterface>

#include <algorithm>

namespace qel {
namespace {

// The kernel names wireless and mobile-broadband links in the device type
// of their uevent.
ConnectionKind kindOf(const QNetworkInterface& interface) {
  QFile uevent(QStringLiteral("/sys/class/net/%1/uevent").arg(interface.name()));
  // When the uevent file cannot be opened, or names neither device type, Qt's interface type
  // decides alone.
  if (uevent.open(QIODevice::ReadOnly)) {
    const QByteArray text = uevent.readAll();
    if (text.contains("DEVTYPE=wlan")) return ConnectionKind::wifi;
    if (text.contains("DEVTYPE=wwan")) return ConnectionKind::mobile;
  }
  switch (interface.type()) {
    case QNetworkInterface::Wifi:
      return ConnectionKind::wifi;
    case QNetworkInterface::Ieee80216:
      return ConnectionKind::mobile;
    case QNetworkInterface::Ethernet:
      return ConnectionKind::ethernet;
    default:
      return ConnectionKind::other;
  }
}

}  // namespace

std::vector<ConnectionKind> currentConnectionKinds() {
  std::vector<ConnectionKind> kinds;
  for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
    const auto flags = interface.flags();
    if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp) ||
        !flags.testFlag(QNetworkInterface::IsRunning))
      continue;
    // Both IsUp and IsRunning are required, so an interface that is up without a running link is
    // left out.
    kinds.push_back(kindOf(interface));
  }
  return kinds;
}

std::string networkTypeOf(const std::vector<ConnectionKind>& kinds) {
  const auto has = [&](ConnectionKind kind) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); };
  if (has(ConnectionKind::wifi)) return "NETWORK_TYPE_HOME";
  if (has(ConnectionKind::mobile)) return "NETWORK_TYPE_CELLULAR";
  return "NETWORK_TYPE_UNSPECIFIED";
}

}  // namespace qel
