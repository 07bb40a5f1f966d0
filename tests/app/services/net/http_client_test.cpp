// The HTTP client object against a loopback server.
#include <gtest/gtest.h>

#include <httplib.h>

#include <QCoroTask>
#include <QNetworkReply>
#include <QPointer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app/services/net/http_client.h"
#include "fake_backend/loopback_hosts.h"
#include "support/event_loop/run_until.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// A loopback server on a random port, run on its own thread.
class Loopback {
 public:
  Loopback() {
    server.set_keep_alive_max_count(1);  // no idle connection delays the stop
    port_ = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Loopback() {
    release();
    server.stop();
    thread_.join();
  }
  QUrl url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path));
  }
  // A handler that waits here holds its reply until release().
  void hold() {
    std::unique_lock lock(mutex_);
    ++held_;
    released_.wait(lock, [this] { return open_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    released_.notify_all();
  }
  int held() {
    std::lock_guard lock(mutex_);
    return held_;
  }

  httplib::Server server;

 private:
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
  int held_ = 0;
};

// A loopback port nobody listens on: bound without listening, then closed.
int refusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApplication(); }
  // A GET whose reply the peer holds until it is released.
  HttpRequest heldRequest(const std::string& path) {
    peer.server.Get(path, [this](const httplib::Request&, httplib::Response& res) {
      peer.hold();
      res.set_content("{}", "application/json");
    });
    HttpRequest request;
    request.url = peer.url(QString::fromStdString(path));
    return request;
  }
  void waitUntilHeld() { ASSERT_TRUE(testing::RunUntil([&] { return peer.held() == 1; })); }
  Loopback peer;
  HttpClient client;
};

// Runs the request and names the failure it ended in.
template <typename Expected>
bool failsWith(HttpClient& client, HttpRequest request) {
  try {
    testing::Await(client.send(std::move(request)));
  } catch (const Expected&) {
    return true;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "other failure: " << e.what();
  }
  return false;
}

TEST_F(HttpClientTest, AnyStatusIsAnAnswerWithHeadersAndBody) {
  struct Case {
    int status;
    std::string body;
  };
  for (const Case& c : {Case{200, "{\"ok\":true}"}, Case{204, ""}, Case{404, "missing"},
                        Case{500, "broken"}, Case{503, "later"}}) {
    SCOPED_TRACE(c.status);
    const std::string path = "/status/" + std::to_string(c.status);
    peer.server.Get(path, [c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_header("X-Reply", "yes");
      if (!c.body.empty()) res.set_content(c.body, "application/json");
    });
    HttpRequest request;
    request.url = peer.url(QString::fromStdString(path));
    const HttpResponse response = testing::Await(client.send(request));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body.toStdString(), c.body);
    EXPECT_EQ(response.header("x-reply"), QByteArray("yes"));
  }
}

TEST_F(HttpClientTest, ARedirectIsTheAnswerAndNotFollowed) {
  std::atomic<int> followed{0};
  peer.server.Get("/target", [&](const httplib::Request&, httplib::Response& res) {
    ++followed;
    res.set_content("{}", "application/json");
  });
  for (const int status : {301, 302, 307, 308}) {
    SCOPED_TRACE(status);
    const std::string path = "/moved/" + std::to_string(status);
    peer.server.Get(path, [this, status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", peer.url("/target").toString().toStdString());
    });
    HttpRequest request;
    request.url = peer.url(QString::fromStdString(path));
    request.headers = {{"Authorization", "Bearer secret"}};
    const HttpResponse response = testing::Await(client.send(request));
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.header("Location"), peer.url("/target").toString().toUtf8());
  }
  EXPECT_EQ(followed, 0);
}

TEST_F(HttpClientTest, ABodyCutShortOfItsDeclaredLengthIsAFailure) {
  peer.server.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("{\"a\":", 5);
      return false;  // drops the connection
    });
  });
  HttpRequest request;
  request.url = peer.url("/cut");
  EXPECT_TRUE(failsWith<SocketException>(client, request));
}

// Threads of the network stack now running in this process.
int networkThreads() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    count += name.rfind("QNetworkAccess", 0) == 0;
  }
  return count;
}

TEST_F(HttpClientTest, AClientGoneLeavesNoNetworkThreadRunningWithoutALoopTurn) {
  peer.server.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  const int before = networkThreads();
  {
    HttpClient own;
    HttpRequest request;
    request.url = peer.url("/ok");
    EXPECT_EQ(testing::Await(own.send(request)).status, 200);
    EXPECT_EQ(networkThreads(), before + 1);
  }
  // The thread has finished when the client is gone; the system may take a
  // moment more to take it off the list. No loop turn meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + testing::kHangGuard;
  while (networkThreads() != before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(networkThreads(), before);
}

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndKeepsNoCookies) {
  std::mutex seen;
  std::vector<httplib::Request> requests;
  peer.server.Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(seen);
    requests.push_back(req);
    res.set_header("Set-Cookie", "session=abc; Path=/");
    res.set_content("{}", "application/json");
  });
  for (int i = 0; i < 2; ++i) {
    HttpRequest request;
    request.method = "POST";
    request.url = peer.url("/echo");
    request.headers = {{"Content-Type", "application/json"}, {"X-Device-OS", "Windows"}};
    request.body = "{\"a\":1}";
    EXPECT_EQ(testing::Await(client.send(request)).status, 200);
  }
  std::lock_guard lock(seen);
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& req : requests) {
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.body, "{\"a\":1}");
    EXPECT_EQ(req.get_header_value("X-Device-OS"), "Windows");
    EXPECT_EQ(req.get_header_value("Content-Type"), "application/json");
    EXPECT_FALSE(req.has_header("Cookie"));
  }
}

TEST_F(HttpClientTest, MultipartBodyCarriesFieldsAndFiles) {
  std::mutex seen;
  httplib::MultipartFormDataMap parts;
  peer.server.Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(seen);
    parts = req.files;
    res.status = 201;
  });
  HttpRequest request;
  request.method = "POST";
  request.url = peer.url("/upload");
  request.multipart = std::vector<FormPart>{
      {"description", "slow tunnel", std::nullopt, std::nullopt},
      {"file", "=== QEL logs ===\n", QByteArray("logs.txt"), QByteArray("text/plain")}};
  EXPECT_EQ(testing::Await(client.send(request)).status, 201);
  std::lock_guard lock(seen);
  ASSERT_EQ(parts.count("description"), 1u);
  EXPECT_EQ(parts.find("description")->second.content, "slow tunnel");
  ASSERT_EQ(parts.count("file"), 1u);
  EXPECT_EQ(parts.find("file")->second.filename, "logs.txt");
  EXPECT_EQ(parts.find("file")->second.content_type, "text/plain");
  EXPECT_EQ(parts.find("file")->second.content, "=== QEL logs ===\n");
}

TEST_F(HttpClientTest, FailuresAreTyped) {
  HttpRequest refused;
  refused.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(refusedPort()));
  EXPECT_TRUE(failsWith<SocketException>(client, refused));

  HttpRequest badScheme;
  badScheme.url = QUrl("ftp://127.0.0.1/x");
  EXPECT_TRUE(failsWith<HttpClientException>(client, badScheme));
}

TEST_F(HttpClientTest, TimeLimitCoversTheWholeReplyInVirtualTime) {
  testing::VirtualScheduler clock;
  Scheduler::Override useClock(clock);
  HttpRequest request = heldRequest("/slow");
  request.timeout = 5s;
  auto task = client.send(request);
  waitUntilHeld();
  clock.advance(4999ms);
  testing::Settle();
  EXPECT_FALSE(task.isReady());
  clock.advance(1ms);
  EXPECT_THROW(testing::Await(std::move(task)), TimeoutException);
}

// A host that drops every packet fails after the connect limit; one that
// took the connection and is slow to answer keeps the whole limit.
TEST_F(HttpClientTest, AConnectionNotMadeInTimeIsASocketFailureInVirtualTime) {
  testing::VirtualScheduler clock;
  Scheduler::Override useClock(clock);
  testing::UnacceptingHost blackHole;
  struct Case {
    const char* name;
    HttpRequest request;
    bool connects;
  };
  const std::vector<Case> cases = {
      {"never connected", HttpRequest{.url = QUrl(QString::fromStdString(blackHole.url("/x")))}, false},
      {"connected, held", heldRequest("/held"), true},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    c.request.connectTimeout = 10s;
    c.request.timeout = 30s;
    auto task = client.send(c.request);
    // Both limits run until the request is on its way.
    if (c.connects) ASSERT_TRUE(testing::RunUntil([&] { return peer.held() == 1 && clock.pending() == 1; }));
    ASSERT_EQ(clock.pending(), c.connects ? 1u : 2u);
    clock.advance(9999ms);
    testing::Settle();
    EXPECT_FALSE(task.isReady());
    clock.advance(1ms);
    if (!c.connects) {
      try {
        testing::Await(std::move(task));
        ADD_FAILURE() << "no failure";
      } catch (const SocketException& e) {
        EXPECT_EQ(std::string(e.what()), "Connection to 127.0.0.1:" + std::to_string(blackHole.port()) +
                                             " not established within 10000 ms");
      }
      continue;
    }
    testing::Settle();
    EXPECT_FALSE(task.isReady());
    clock.advance(20s);
    EXPECT_THROW(testing::Await(std::move(task)), TimeoutException);
  }
}

TEST_F(HttpClientTest, CloseAbortsRunningRequestsAndRefusesNewOnes) {
  const HttpRequest request = heldRequest("/poll");
  auto poll = client.send(request);
  waitUntilHeld();
  client.close();
  EXPECT_FALSE(poll.isReady());  // the abort is delivered by the event loop
  EXPECT_THROW(testing::Await(std::move(poll)), RequestAbortedException);
  EXPECT_THROW(testing::Await(client.send(request)), RequestAbortedException);
}

// Closes a client at the moment its reply is in and the caller has not
// resumed: just before the event loop delivers the next event after the
// reply finished (the caller resumes only from a later loop turn).
class CloseWhenTheReplyIsIn : public QObject {
 public:
  explicit CloseWhenTheReplyIsIn(HttpClient& client) : client_(client) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~CloseWhenTheReplyIsIn() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool closed() const { return closed_; }

 protected:
  bool eventFilter(QObject* watched, QEvent*) override {
    if (!reply_) reply_ = qobject_cast<QNetworkReply*>(watched);
    if (!closed_ && reply_ && reply_->isFinished()) {
      client_.close();
      closed_ = true;
    }
    return false;
  }

 private:
  HttpClient& client_;
  QPointer<QNetworkReply> reply_;
  bool closed_ = false;
};

// The reply is in but its caller has not resumed when the client closes:
// the caller has given up, so the answer reaches it as an abort (else a
// retry would start on a client nobody owns).
TEST_F(HttpClientTest, AReplyThatArrivedAsTheClientClosedIsAnAbort) {
  auto task = client.send(heldRequest("/quick"));
  waitUntilHeld();
  const CloseWhenTheReplyIsIn closer(client);
  peer.release();
  ASSERT_TRUE(testing::RunUntil([&] { return closer.closed(); }));
  EXPECT_THROW(testing::Await(std::move(task)), RequestAbortedException);
}

TEST_F(HttpClientTest, ClientDestroyedWhileARequestRuns) {
  const HttpRequest request = heldRequest("/poll");
  auto owned = std::make_unique<HttpClient>();
  auto poll = owned->send(request);
  waitUntilHeld();
  owned.reset();
  EXPECT_THROW(testing::Await(std::move(poll)), RequestAbortedException);
}

// A body of `size` bytes served in pieces of `piece`; the peer holds after
// `holdAt` bytes until released, and breaks off after `breakAt` bytes.
struct Body {
  std::size_t size = 0;
  bool withLength = true;
  std::size_t piece = 50000;
  std::optional<std::size_t> holdAt;
  std::optional<std::size_t> breakAt;
};

class HttpStreamTest : public HttpClientTest {
 protected:
  HttpRequest serve(const std::string& path, Body body) {
    auto provide = [this, body](std::size_t offset, httplib::DataSink& sink) {
      if (body.breakAt && offset >= *body.breakAt) return false;
      if (body.holdAt && offset == *body.holdAt) peer.hold();
      std::size_t end = std::min(body.size, offset + body.piece);
      if (body.holdAt && offset < *body.holdAt) end = std::min(end, *body.holdAt);
      const std::string bytes(end - offset, char('a' + offset % 26));
      if (!sink.write(bytes.data(), bytes.size())) return false;
      if (end == body.size && !body.withLength) sink.done();
      return true;
    };
    peer.server.Get(path, [body, provide](const httplib::Request&, httplib::Response& res) {
      if (body.withLength) {
        res.set_content_provider(body.size, "application/octet-stream",
                                 [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   return provide(offset, sink);
                                 });
      } else {
        res.set_chunked_content_provider("application/octet-stream", provide);
      }
    });
    HttpRequest request;
    request.url = peer.url(QString::fromStdString(path));
    return request;
  }
  // Reads pieces until `until` bytes are in or the body ends.
  static std::size_t read(HttpStream& stream, std::size_t until) {
    std::size_t total = 0;
    while (total < until) {
      std::optional<QByteArray> piece = testing::Await(stream.next());
      if (!piece) break;
      EXPECT_FALSE(piece->isEmpty());
      total += std::size_t(piece->size());
    }
    return total;
  }

  // Half of the body comes in while the peer holds the rest.
  void piecesBeforeTheEnd(bool withLength) {
    HttpStream stream = testing::Await(client.stream(serve("/file", {.size = 300000, .withLength = withLength,
                                                                     .holdAt = 100000})));
    EXPECT_EQ(stream.status(), 200);
    EXPECT_EQ(stream.contentLength(), withLength ? std::optional<qint64>(300000) : std::nullopt);
    EXPECT_EQ(read(stream, 100000), 100000u);
    // The peer stops at its mark right after sending it.
    ASSERT_TRUE(testing::RunUntil([&] { return peer.held() == 1; }));
    peer.release();
    EXPECT_EQ(read(stream, SIZE_MAX), 200000u);
    EXPECT_EQ(testing::Await(stream.next()), std::nullopt);
  }
};

TEST_F(HttpStreamTest, PiecesArriveBeforeTheEndWithTheAnnouncedLength) { piecesBeforeTheEnd(true); }

TEST_F(HttpStreamTest, PiecesArriveBeforeTheEndOfABodyWithoutALength) { piecesBeforeTheEnd(false); }

TEST_F(HttpStreamTest, AnErrorStatusIsAHeadWithItsBody) {
  peer.server.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("missing", "text/plain");
  });
  HttpRequest request;
  request.url = peer.url("/gone");
  HttpStream stream = testing::Await(client.stream(request));
  EXPECT_EQ(stream.status(), 404);
  EXPECT_EQ(testing::Await(stream.next()), QByteArray("missing"));
  EXPECT_EQ(testing::Await(stream.next()), std::nullopt);
}

TEST_F(HttpStreamTest, ABodyCutShortIsAFailureNotAnEnd) {
  HttpStream stream = testing::Await(client.stream(serve("/cut", {.size = 300000, .breakAt = 100000})));
  EXPECT_THROW(read(stream, SIZE_MAX), SocketException);
}

TEST_F(HttpStreamTest, CloseAbortsAStreamWaitingForItsNextPiece) {
  HttpStream stream = testing::Await(client.stream(serve("/held", {.size = 300000, .holdAt = 50000})));
  EXPECT_EQ(read(stream, 50000), 50000u);
  auto next = stream.next();
  client.close();
  EXPECT_THROW(testing::Await(std::move(next)), RequestAbortedException);
  EXPECT_THROW(testing::Await(client.stream(serve("/later", {.size = 10}))), RequestAbortedException);
}

TEST_F(HttpStreamTest, ADroppedStreamLeavesTheClientUsable) {
  {
    HttpStream stream = testing::Await(client.stream(serve("/dropped", {.size = 300000, .holdAt = 50000})));
    EXPECT_EQ(read(stream, 50000), 50000u);
  }
  testing::Settle();
  HttpStream next = testing::Await(client.stream(serve("/next", {.size = 1000})));
  EXPECT_EQ(read(next, SIZE_MAX), 1000u);
}

TEST_F(HttpStreamTest, TheIdleLimitEndsAStalledBodyInVirtualTime) {
  testing::VirtualScheduler clock;
  Scheduler::Override useClock(clock);
  HttpRequest request = serve("/stalled", {.size = 300000, .holdAt = 50000});
  request.idleTimeout = 5s;
  HttpStream stream = testing::Await(client.stream(request));
  EXPECT_EQ(read(stream, 50000), 50000u);
  auto next = stream.next();
  clock.advance(4999ms);
  testing::Settle();
  EXPECT_FALSE(next.isReady());
  clock.advance(1ms);
  EXPECT_THROW(testing::Await(std::move(next)), TimeoutException);
}

TEST(HttpResponseText, DecodesByTheNamedCharset) {
  struct Case {
    const char* contentType;
    QByteArray body;
    QString text;
  };
  const QByteArray utf8 = QString::fromUtf8("Привет").toUtf8();
  const QByteArray latin1("caf\xe9", 4);
  for (const Case& c : {
           Case{"application/json", utf8, QString::fromUtf8("Привет")},
           Case{"application/json; charset=utf-8", utf8, QString::fromUtf8("Привет")},
           Case{"text/plain; charset=\"UTF-8\"", utf8, QString::fromUtf8("Привет")},
           Case{"text/plain; charset=iso-8859-1", latin1, QString::fromUtf8("café")},
           Case{"text/plain", latin1, QString::fromUtf8("café")},
           Case{"", latin1, QString::fromUtf8("café")},
           Case{"text/plain; charset=no-such-charset", latin1, QString::fromUtf8("café")},
       }) {
    SCOPED_TRACE(c.contentType);
    HttpResponse response;
    if (*c.contentType) response.headers = {{"content-type", c.contentType}};
    response.body = c.body;
    EXPECT_EQ(response.text(), c.text);
  }
}

}  // namespace
}  // namespace qel
