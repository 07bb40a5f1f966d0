// One HTTP client object: it owns its QNetworkAccessManager, keeps no
// cookies, and close() aborts every request still running on it.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/services/async/scheduler.h"
#include "app/services/net/http_errors.h"

class QNetworkReply;

namespace qel {

using HttpHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// One part of a multipart/form-data body: a field, or a file when it has a
// file name.
struct FormPart {
  QByteArray name;
  QByteArray body;
  std::optional<QByteArray> fileName;
  std::optional<QByteArray> contentType;
};

struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;
  HttpHeaders headers;  // sent in this order
  QByteArray body;
  // When set, the body is this multipart/form-data and `body` is ignored.
  std::optional<std::vector<FormPart>> multipart;
  // Limit for the whole exchange, up to the last byte of the reply.
  std::optional<Millis> timeout;
  // Limit for making the connection, TLS included: a request not on its way
  // by then fails with SocketException, so a host that drops every packet
  // costs this rather than the whole limit. Used by send().
  std::optional<Millis> connectTimeout;
  // For a stream: limit for each wait on the reply's head or its next
  // piece, so a server that stalls mid-body is a failure.
  std::optional<Millis> idleTimeout;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;  // as received; names as the peer wrote them
  QByteArray body;
  QUrl url;  // of the final request

  // First header of that name, compared without letter case.
  std::optional<QByteArray> header(const QByteArray& name) const;
  // The body as text: the charset the Content-Type names when known, UTF-8
  // for application/json without one, else Latin-1.
  QString text() const;
};

// A reply read as it arrives: status and headers first, then the body in
// pieces, none of it kept here. Dropping the stream ends the request.
class HttpStream {
 public:
  struct Impl;
  explicit HttpStream(std::unique_ptr<Impl> impl);
  HttpStream(HttpStream&&) noexcept;
  HttpStream& operator=(HttpStream&&) noexcept;
  ~HttpStream();

  int status() const;
  const HttpHeaders& headers() const;
  // The length the server announced; none when it sent none.
  std::optional<qint64> contentLength() const;
  QUrl url() const;  // of the final request
  // The next piece of the body as it came in; none at its end. Throws the
  // failures of http_errors.h: TimeoutException when the idle limit passes
  // without data, RequestAbortedException once the client is closed.
  QCoro::Task<std::optional<QByteArray>> next();

 private:
  std::unique_ptr<Impl> impl_;
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();  // closes
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Throws the failures of http_errors.h; RequestAbortedException once the
  // client is closed.
  QCoro::Task<HttpResponse> send(HttpRequest request);
  // Completes once the reply's head is in (a status, whatever it is); the
  // body then comes through HttpStream::next(). `timeout` is not used here.
  QCoro::Task<HttpStream> stream(HttpRequest request);
  // Aborts the running requests (their callers get RequestAbortedException
  // from the event loop, never inside this call) and refuses new ones.
  void close();
  bool closed() const;

  struct State;

 private:
  // Checks the request and starts it as one of the running ones.
  QNetworkReply* begin(const HttpRequest& request);

  std::shared_ptr<State> state_;
};

}  // namespace qel
