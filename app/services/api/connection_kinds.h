// The kinds of the machine's current network connections, the platform's
// network-connectivity query.
#pragma once

#include <string>
#include <vector>

namespace qel {

enum class ConnectionKind { wifi, mobile, ethernet, other };

// One entry per interface that is up and running, loopback left out; an
// empty list means no connection at all.
std::vector<ConnectionKind> currentConnectionKinds();

// "NETWORK_TYPE_HOME" with Wi-Fi, else "NETWORK_TYPE_CELLULAR" with a mobile
// connection, else "NETWORK_TYPE_UNSPECIFIED".
std::string networkTypeOf(const std::vector<ConnectionKind>& kinds);

}  // namespace qel
