#include "app/services/net/http_client.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>

#include <QCoroNetworkReply>

#include <coroutine>
#include <set>

namespace qel {

// Deleted with the last request or client that holds it. A request hands
// its reply back only after leaving the reply's own signal (see
// NextLoopTurn), so the manager is never deleted from inside one of its
// replies and can go at once: a manager left to a later loop turn that
// never comes keeps its network thread running into the exit.
struct HttpClient::State {
  State() { manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy); }
  std::unique_ptr<QNetworkAccessManager> manager = std::make_unique<QNetworkAccessManager>();
  bool closed = false;
  std::set<QNetworkReply*> running;
};

namespace {

void resumeLater(std::coroutine_handle<> waiter) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); },
                            Qt::QueuedConnection);
}

// Resumes the awaiting coroutine from the event loop.
struct NextLoopTurn {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiter) const { resumeLater(waiter); }
  void await_resume() const noexcept {}
};

bool isHttpUrl(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

QNetworkRequest toQtRequest(const HttpRequest& request) {
  QNetworkRequest qt(request.url);
  // The client keeps no cookies: none are sent, none are stored.
  qt.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  qt.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  for (const auto& [name, value] : request.headers) qt.setRawHeader(name, value);
  return qt;
}

QHttpMultiPart* toMultiPart(const std::vector<FormPart>& parts) {
  auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  for (const FormPart& part : parts) {
    QHttpPart http;
    QByteArray disposition = "form-data; name=\"" + part.name + "\"";
    if (part.fileName) disposition += "; filename=\"" + *part.fileName + "\"";
    http.setRawHeader("Content-Disposition", disposition);
    if (part.contentType) http.setRawHeader("Content-Type", *part.contentType);
    http.setBody(part.body);
    multi->append(http);
  }
  return multi;
}

QNetworkReply* start(QNetworkAccessManager& manager, const HttpRequest& request) {
  QNetworkRequest qt = toQtRequest(request);
  if (request.multipart) {
    QHttpMultiPart* multi = toMultiPart(*request.multipart);
    QNetworkReply* reply = manager.sendCustomRequest(qt, request.method, multi);
    multi->setParent(reply);
    return reply;
  }
  if (request.method == "GET" && request.body.isEmpty()) return manager.get(qt);
  return manager.sendCustomRequest(qt, request.method, request.body);
}

// The server answered when the reply carries a status, whatever error Qt
// maps that status to (400 and 407 become protocol errors there). An
// exchange cut off on the way (refused, closed before the declared length,
// reset, timed out) is a failure even when the status line came through.
bool isHttpAnswer(QNetworkReply::NetworkError error, const QVariant& status) {
  const bool cutOff = error > QNetworkReply::NoError && error <= QNetworkReply::UnknownNetworkError;
  return status.isValid() && !cutOff;
}

[[noreturn]] void throwFailure(QNetworkReply::NetworkError error, const QString& text) {
  const std::string message = text.toStdString();
  switch (error) {
    case QNetworkReply::TimeoutError:
      throw TimeoutException(message);
    case QNetworkReply::ProtocolFailure:
      throw HttpProtocolException(message);
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
      throw HttpClientException(message);
    default:
      throw SocketException(message);
  }
}

// Qt marks the replies of many statuses as errors; for those the body is
// still the server's whole answer.
bool isStatusError(QNetworkReply::NetworkError error) {
  return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
         error == QNetworkReply::ProtocolInvalidOperationError ||
         (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

HttpHeaders headersOf(const QNetworkReply& reply) {
  HttpHeaders headers;
  for (const auto& [name, value] : reply.rawHeaderPairs()) headers.emplace_back(name, value);
  return headers;
}

// Qt's manager has no limit of its own for making a connection. A request
// is on its way once Qt reports it sent (for HTTP/1 and HTTP/2 alike, and
// after the TLS handshake); until then the watch may abort it. The abort is
// decided one loop turn after the limit, so a report of the request sent
// that is already queued wins.
class ConnectWatch {
 public:
  ConnectWatch(QNetworkReply* reply, std::optional<Millis> limit) {
    if (!limit) return;
    sent_ = QObject::connect(reply, &QNetworkReply::requestSent, reply, [this] { timer_.reset(); });
    timer_ = Scheduler::current().singleShot(*limit, [expired = expired_, guarded = QPointer<QNetworkReply>(reply)] {
      if (!guarded) return;
      QMetaObject::invokeMethod(guarded, [expired, guarded] {
        if (!guarded || guarded->isFinished()) return;
        *expired = true;
        guarded->abort();
      }, Qt::QueuedConnection);
    });
  }
  ConnectWatch(const ConnectWatch&) = delete;
  ConnectWatch& operator=(const ConnectWatch&) = delete;
  ~ConnectWatch() { QObject::disconnect(sent_); }
  bool expired() const { return *expired_; }

 private:
  std::shared_ptr<bool> expired_ = std::make_shared<bool>(false);
  QMetaObject::Connection sent_;
  std::unique_ptr<Timer> timer_;
};

// Bounds what Qt buffers for a stream that is read slower than it arrives.
constexpr qint64 kStreamBuffer = 1 << 20;

}  // namespace

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return std::nullopt;
}

QString HttpResponse::text() const {
  const QByteArray contentType = header("Content-Type").value_or(QByteArray()).toLower();
  for (QByteArray param : contentType.split(';')) {
    param = param.trimmed();
    if (!param.startsWith("charset=")) continue;
    QByteArray charset = param.mid(8);
    if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
      charset = charset.mid(1, charset.size() - 2);
    QStringDecoder decoder(charset.constData());
    if (decoder.isValid()) return decoder.decode(body);
    return QString::fromLatin1(body);
  }
  if (contentType.split(';').first().trimmed() == "application/json") return QString::fromUtf8(body);
  return QString::fromLatin1(body);
}

HttpClient::HttpClient() : state_(std::make_shared<State>()) {}

HttpClient::~HttpClient() { close(); }

bool HttpClient::closed() const { return state_->closed; }

void HttpClient::close() {
  state_->closed = true;
  for (QNetworkReply* reply : state_->running) {
    QMetaObject::invokeMethod(reply, [guarded = QPointer<QNetworkReply>(reply)] {
      if (guarded) guarded->abort();
    }, Qt::QueuedConnection);
  }
}

QNetworkReply* HttpClient::begin(const HttpRequest& request) {
  if (state_->closed) throw RequestAbortedException("Client is closed");
  if (!isHttpUrl(request.url))
    throw HttpClientException("Unsupported URL: " + request.url.toString().toStdString());
  QNetworkReply* reply = start(*state_->manager, request);
  state_->running.insert(reply);
  return reply;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  std::shared_ptr<State> state = state_;  // the client may go away while we wait
  QNetworkReply* reply = begin(request);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> release(
      reply, [](QNetworkReply* r) { r->deleteLater(); });
  auto timedOut = std::make_shared<bool>(false);
  std::unique_ptr<Timer> deadline;
  if (request.timeout) {
    deadline = Scheduler::current().singleShot(
        *request.timeout, [guarded = QPointer<QNetworkReply>(reply), timedOut] {
          *timedOut = true;
          if (guarded) guarded->abort();
        });
  }

  auto connecting = std::make_unique<ConnectWatch>(reply, request.connectTimeout);

  co_await reply;
  deadline.reset();
  const bool notConnected = connecting->expired();
  connecting.reset();
  state->running.erase(reply);
  // Whatever the caller does next (even dropping the client) happens
  // outside the reply's finished signal.
  co_await NextLoopTurn{};

  const QNetworkReply::NetworkError error = reply->error();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (notConnected) {
    throw SocketException("Connection to " + request.url.authority().toStdString() + " not established within " +
                          std::to_string(request.connectTimeout->count()) + " ms");
  }
  if (*timedOut) {
    throw TimeoutException("Request to " + request.url.toString().toStdString() +
                           " timed out after " + std::to_string(request.timeout->count()) + " ms");
  }
  // A reply that came in while the client closed reaches no caller either:
  // whoever closed it has given up on every answer.
  if (state->closed) throw RequestAbortedException("Request aborted: client closed");
  if (!isHttpAnswer(error, status)) throwFailure(error, reply->errorString());

  HttpResponse response;
  response.status = status.toInt();
  response.headers = headersOf(*reply);
  response.body = reply->readAll();
  response.url = reply->url();
  // A connection closed short of the declared length is now and then
  // reported as a finished reply; the body tells. (A compressed body is
  // declared in its compressed length, which the reply no longer shows;
  // the answers to HEAD, 204 and 304 declare a body they never carry.)
  const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
  const bool carriesBody = request.method != "HEAD" && response.status != 204 && response.status != 304;
  if (carriesBody && declared.isValid() && !response.header("Content-Encoding") &&
      response.body.size() < declared.toLongLong()) {
    throw SocketException("Connection to " + request.url.authority().toStdString() + " closed after " +
                          std::to_string(response.body.size()) + " of " +
                          std::to_string(declared.toLongLong()) + " bytes");
  }
  co_return response;
}

// The reply behind a stream. The coroutine that reads it waits for news:
// a piece of body, the head, the end, or the reply's destruction.
struct HttpStream::Impl {
  Impl(std::shared_ptr<HttpClient::State> owner, QNetworkReply* r, std::optional<Millis> idle)
      : client(std::move(owner)), reply(r), idleTimeout(idle) {
    const auto news = [this] { wake(); };
    connections.push_back(QObject::connect(r, &QIODevice::readyRead, r, news));
    connections.push_back(QObject::connect(r, &QNetworkReply::finished, r, news));
    connections.push_back(QObject::connect(r, &QNetworkReply::metaDataChanged, r, news));
    connections.push_back(QObject::connect(r, &QObject::destroyed, news));
  }
  ~Impl() {
    for (const auto& c : connections) QObject::disconnect(c);
    if (!reply) return;
    client->running.erase(reply);
    // Deleting a reply ends its request without a word; an abort here could
    // meet an error Qt has queued for it already (a 404 read no further).
    reply->deleteLater();
  }

  // The reader goes on from the event loop, never inside a signal of the
  // reply: it may drop the last hold on the client, and so the manager.
  void wake() {
    if (auto waiter = std::exchange(waiting, {})) resumeLater(waiter);
  }

  struct News {
    Impl& impl;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { impl.waiting = waiter; }
    void await_resume() const noexcept {}
  };

  // Waits for news, for at most the idle limit.
  News news() {
    idle.reset();
    if (idleTimeout) {
      idle = Scheduler::current().singleShot(*idleTimeout, [this] {
        timedOut = true;
        // Aborting finishes the reply at once; from the event loop, so the
        // reader never resumes inside this timer.
        QMetaObject::invokeMethod(reply, [guarded = reply] {
          if (guarded) guarded->abort();
        }, Qt::QueuedConnection);
      });
    }
    return News{*this};
  }

  bool headIn() const {
    if (reply->isFinished()) return true;
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A redirect's head is followed by the next request's.
    return code.isValid() && (code.toInt() < 300 || code.toInt() >= 400);
  }

  // After the reply finished: nothing for a complete answer, else its failure.
  void checkEnd() const {
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError) return;
    if (timedOut) {
      throw TimeoutException("No data from " + url.toString().toStdString() + " for " +
                             std::to_string(idleTimeout->count()) + " ms");
    }
    if (status >= 400 && isStatusError(error)) return;
    throwFailure(error, reply->errorString());
  }

  // After a complete answer: Qt can end a reply whose connection closed
  // before the announced length as if it were whole (when it comes to read
  // the rest from a socket that is already gone, which a stream read slower
  // than it arrives makes likely), so the count of what came in decides. A
  // body Qt unpacked is counted unpacked and so is not held against the
  // length on the wire.
  void checkWhole() const {
    if (!length || received >= *length || reply->hasRawHeader("Content-Encoding")) return;
    throw SocketException("Connection to " + url.authority().toStdString() + " closed after " +
                          std::to_string(received) + " of " + std::to_string(*length) + " bytes");
  }

  // Once the client is closed nothing more reaches the caller, not even
  // what had come in already: whoever closed it gave up on the answer.
  void checkOpen() const {
    if (client->closed) throw RequestAbortedException("Request aborted: client closed");
    if (!reply) throw RequestAbortedException("Request aborted: client gone");
  }

  std::shared_ptr<HttpClient::State> client;
  QPointer<QNetworkReply> reply;
  std::optional<Millis> idleTimeout;
  std::vector<QMetaObject::Connection> connections;
  std::coroutine_handle<> waiting;
  std::unique_ptr<Timer> idle;
  bool timedOut = false;
  QUrl url;
  int status = 0;
  HttpHeaders headers;
  std::optional<qint64> length;
  qint64 received = 0;
};

HttpStream::HttpStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpStream::HttpStream(HttpStream&&) noexcept = default;
HttpStream& HttpStream::operator=(HttpStream&&) noexcept = default;
HttpStream::~HttpStream() = default;

int HttpStream::status() const { return impl_->status; }
const HttpHeaders& HttpStream::headers() const { return impl_->headers; }
std::optional<qint64> HttpStream::contentLength() const { return impl_->length; }
QUrl HttpStream::url() const { return impl_->url; }

QCoro::Task<std::optional<QByteArray>> HttpStream::next() {
  Impl& impl = *impl_;  // the stream lives in the frame that awaits this
  for (;;) {
    impl.checkOpen();
    if (impl.reply->bytesAvailable() > 0) {
      impl.idle.reset();
      QByteArray piece = impl.reply->readAll();
      impl.received += piece.size();
      co_return piece;
    }
    if (impl.reply->isFinished()) {
      impl.idle.reset();
      impl.checkEnd();
      impl.checkWhole();
      co_return std::nullopt;
    }
    co_await impl.news();
  }
}

QCoro::Task<HttpStream> HttpClient::stream(HttpRequest request) {
  QNetworkReply* reply = begin(request);
  reply->setReadBufferSize(kStreamBuffer);
  auto impl = std::make_unique<HttpStream::Impl>(state_, reply, request.idleTimeout);
  impl->url = request.url;
  while (impl->reply && !impl->headIn()) co_await impl->news();
  impl->idle.reset();
  impl->checkOpen();
  const QVariant status = impl->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  impl->status = status.toInt();
  if (!status.isValid()) impl->checkEnd();
  impl->url = impl->reply->url();
  impl->headers = headersOf(*impl->reply);
  const QVariant length = impl->reply->header(QNetworkRequest::ContentLengthHeader);
  if (length.isValid()) impl->length = length.toLongLong();
  co_return HttpStream(std::move(impl));
}

}  // namespace qel
