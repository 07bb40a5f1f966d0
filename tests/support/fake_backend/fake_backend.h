#pragma once
// A loopback HTTP(S) server that speaks the backend's API for tests.
//
// Every known route answers under any path prefix, so one server also plays
// the mirror hosts: "http://127.0.0.1:<port>/mirror-a" is a mirror whose
// health check is "/mirror-a/v1/health". Replies are scripted per method and
// full path (one-shot replies first, then a standing default, then the
// route's built-in reply); every request is recorded.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace qel::testing {

class SelfSignedCert;

struct ScriptedReply {
    int status = 200;
    std::string body = "{}";
    std::string contentType = "application/json";
    // Waited before the reply is sent.
    std::chrono::milliseconds delay{0};
    // Held until release() (or the server stops), then sent.
    bool hang = false;
    // Sent as the reply's "Location" when not empty.
    std::string location;
    // The connection closes halfway through the body, short of the length
    // the reply declared.
    bool truncated = false;
};

// A download the server offers outside the API, e.g. an installer.
struct ServedFile {
    std::string bytes;
    // Content-Length when true; a chunked body without a length otherwise.
    bool sendLength = true;
    // Another status answers with a short text and no file.
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    // Sends this many bytes, then holds the rest until release() (or the
    // server stops).
    std::optional<std::size_t> holdAfter;
};

struct RecordedPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

struct RecordedRequest {
    std::string method;
    std::string path;    // as received, mirror prefix included
    std::string prefix;  // "" on the main host
    std::string route;   // the known route, e.g. "/v1/auth/profile"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;                 // empty for multipart requests
    std::vector<RecordedPart> parts;  // multipart parts in body order
    std::chrono::steady_clock::time_point receivedAt;

    std::optional<std::string> header(const std::string& name) const;
};

// The backend's token rules, off unless set: bearer routes then demand the
// valid access token (401 otherwise) and "/v1/auth/refresh" trades the valid
// refresh token for the next pair, which becomes the valid one.
struct TokenRules {
    std::string validAccess;
    std::string validRefresh;
    std::string nextAccess;
    std::string nextRefresh;
};

class FakeBackend {
public:
    FakeBackend();
    // Serves HTTPS with the given certificate.
    explicit FakeBackend(const SelfSignedCert& cert);
    ~FakeBackend();
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (https when serving TLS) followed by prefix.
    std::string url(const std::string& prefix = "") const;

    void script(const std::string& method, const std::string& path, ScriptedReply reply);
    void setDefault(const std::string& method, const std::string& path, ScriptedReply reply);
    void setTokenRules(TokenRules rules);
    // Off unless set: the e-mail code exchange then accepts only this code
    // (400 otherwise).
    void setEmailCode(std::string code);
    // Off unless set: the account deletion's confirmation accepts only this
    // code (400 otherwise).
    void setDeletionCode(std::string code);
    // GET on exactly this path serves the file (recorded like any request).
    void serveFile(const std::string& path, ServedFile file);
    // Bytes of served files the server has handed to its sockets.
    std::size_t bytesSent() const;
    // Lets every held request go, and every later one that is scripted to hang.
    void release();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const std::string& method, const std::string& path) const;
    std::size_t count(const std::string& method, const std::string& path) const;
    // Blocks the calling thread until n requests arrived in all (or the time ran out).
    bool waitForRequests(std::size_t n, std::chrono::milliseconds limit) const;
    void clearRecord();

    struct Route {
        const char* method;
        const char* path;
        enum class Auth { none, optional, required } auth;
    };
    static const std::vector<Route>& routes();

private:
    void start();
    void handle(const httplib::Request& req, std::string body, std::vector<RecordedPart> parts,
                httplib::Response& res);
    struct Answer {
        int status;
        std::string body;
        std::string contentType;
        std::string location;
        bool truncated = false;
    };
    // The next one-shot reply of the request's route, else its default;
    // the caller holds mutex_.
    std::optional<ScriptedReply> takeScripted(const RecordedRequest& request);
    Answer answer(const RecordedRequest& request, const Route& route, std::optional<ScriptedReply> scripted);
    std::optional<Answer> builtIn(const RecordedRequest& request, const Route& route);
    void waitOut(const ScriptedReply& reply);
    void record(const RecordedRequest& request);
    bool serve(const httplib::Request& req, httplib::Response& res);
    // Blocks a file's sender until release() or the stop; false on the stop.
    bool holdFile();

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, std::deque<ScriptedReply>> oneShot_;
    std::map<std::string, ScriptedReply> defaults_;
    std::optional<TokenRules> tokens_;
    std::optional<std::string> emailCode_;
    std::optional<std::string> deletionCode_;
    std::map<std::string, std::shared_ptr<const ServedFile>> files_;
    std::size_t bytesSent_ = 0;
    std::vector<RecordedRequest> record_;
    bool released_ = false;
    bool stopping_ = false;
};

}  // namespace qel::testing
