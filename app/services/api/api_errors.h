// The one test for "network failure" that retry, fail-over, token refresh
// and the user-facing error text share, and that text itself.
#pragma once

#include <exception>
#include <string>

namespace qel {

// A socket failure, a timeout, an HTTP protocol failure or another failure
// of the HTTP client. A request aborted by its caller is not one.
bool isNetworkFailure(const std::exception_ptr& error);

// The caller aborted the request by closing its HTTP client.
bool isRequestAborted(const std::exception_ptr& error);

// The message a screen shows for any failure of a backend call.
std::string describeApiError(const std::exception_ptr& error);

// The text of a failure for console lines and the debug log.
std::string errorText(const std::exception_ptr& error);

}  // namespace qel
