// Failures of the HTTP client. A reply with any status is not a failure:
// it comes back as an HttpResponse.
#pragma once

#include <stdexcept>
#include <string>

namespace qel {

class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The connection could not be made or broke: refused, reset, unknown host,
// no route, TLS handshake or certificate failure.
class SocketException : public HttpError {
 public:
  using HttpError::HttpError;
};

// The request's time limit ran out before the reply was complete.
class TimeoutException : public HttpError {
 public:
  using HttpError::HttpError;
};

// The peer answered something that is not valid HTTP.
class HttpProtocolException : public HttpError {
 public:
  using HttpError::HttpError;
};

// Any other failure inside the client (bad URL, unsupported scheme).
class HttpClientException : public HttpError {
 public:
  using HttpError::HttpError;
};

// The request was aborted because its client was closed. The caller asked
// for this: it is not a network failure.
class RequestAbortedException : public HttpError {
 public:
  using HttpError::HttpError;
};

}  // namespace qel
