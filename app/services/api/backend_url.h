// Which addresses may carry backend requests (and so the user's tokens).
#pragma once

#include <string>

namespace qel {

// https with a host and no user-info; plain http only towards a loopback
// host, for tests and local development.
bool isAcceptableBackendUrl(const std::string& url);

}  // namespace qel
