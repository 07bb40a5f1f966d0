/*
 * Runs an HTTP or HTTPS server on a loopback port, on its own thread, standing in for the backend
 * in tests. Every GET and POST is recorded. A GET whose path was given to serveFile is streamed
 * from memory; every other request is matched against a fixed route table and answered in this
 * order: a one-shot scripted reply, then a per-route default, then a built-in reply that the token
 * rules may refuse with 401. All shared state sits under one mutex, and one condition variable
 * wakes those waiting for new records, for release() and for shutdown. Tests read the record once
 * their calls are done.
 */
#include "fake_backend/fake_backend.h"

#include <httplib.h>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <strings.h>

#include "fake_backend/self_signed_cert.h"

namespace qel::testing {
namespace {

using Auth = FakeBackend::Route::Auth;

// Keys look like "POST /v1/auth/refresh". Scripted replies are looked up with the full request
// path, prefix included, so a reply scripted for "/v1/health" is not used for "/mirror/v1/health".
std::string key(const std::string& method, const std::string& path) { return method + " " + path; }

bool endsWith(const std::string& text, const std::string& tail) {
    // The size test comes first, so the compare is never handed an offset before the start of the
    // text.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The route a path names once a mirror prefix ("" or "/name...") is taken off.
const FakeBackend::Route* findRoute(const std::string& method, const std::string& path, std::string& prefix) {
    const FakeBackend::Route* best = nullptr;
    for (const auto& route : FakeBackend::routes()) {
        const std::string routePath = route.path;
        // A route fits when its path ends the request path. For "/mirror/v1/health" the route
        // "/v1/health" fits and leaves "/mirror".
        if (method != route.method || !endsWith(path, routePath)) continue;
        const std::string rest = path.substr(0, path.size() - routePath.size());
        // The leftover must be empty or begin with '/', so "x/v1/health" fits no route.
        if (!rest.empty() && rest.front() != '/') continue;
        // When several routes fit, the longest route path wins and its leftover becomes the
        // prefix.
        if (best == nullptr || routePath.size() > std::string(best->path).size()) {
            best = &route;
            prefix = rest;
        }
    }
    return best;
}

// The reply sent when no scripted or built-in answer applies, which is when the token rules turn a
// call away.
const std::string kUnauthorized = R"({"message":"Unauthorized","reason":"TOKEN_INVALID"})";

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    // Header names are compared without regard to case; the first match wins, and nullopt means
    // the header is absent.
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return std::nullopt;
}

const std::vector<FakeBackend::Route>& FakeBackend::routes() {
    // Built once on first use. Each route's auth level decides how builtIn checks the bearer
    // token. The purchase path ends in '/', so a request must end in '/' too.
    static const std::vector<Route> table = {
        {"GET", "/v1/health", Auth::none},
        {"GET", "/v1/auth/profile", Auth::required},
        {"GET", "/v1/connection/regions", Auth::required},
        {"GET", "/v1/subscription", Auth::required},
        {"GET", "/v1/tariffs", Auth::optional},
        {"POST", "/v1/subscription/purchase/", Auth::required},
        {"POST", "/v1/connection/auto", Auth::required},
        {"POST", "/v1/connection/manual", Auth::required},
        {"POST", "/v1/connection/session/create", Auth::required},
        {"POST", "/v1/analytics/save", Auth::required},
        {"POST", "/v1/devices/push-token", Auth::required},
        {"POST", "/v1/app/version-check", Auth::none},
        {"POST", "/v1/auth/email/code/request", Auth::optional},
        {"POST", "/v1/auth/email/code/exchange", Auth::optional},
        {"POST", "/v1/auth/telegram/session", Auth::optional},
        {"POST", "/v1/auth/telegram/session/subscribe", Auth::optional},
        {"POST", "/v1/auth/logout", Auth::required},
        {"POST", "/v1/auth/account-deletion/request", Auth::required},
        {"POST", "/v1/auth/account-deletion/confirm", Auth::required},
        {"POST", "/v1/auth/refresh", Auth::none},
        {"POST", "/v1/logs/upload", Auth::optional},
    };
    return table;
}

// Starting the server in the constructor means port_ and url() are ready as soon as construction
// finishes.
FakeBackend::FakeBackend() : server_(std::make_unique<httplib::Server>()) { start(); }

FakeBackend::FakeBackend(const SelfSignedCert& cert)
    : server_(std::make_unique<httplib::SSLServer>(cert.certificate(), cert.privateKey())), tls_(true) {
    start();
}

FakeBackend::~FakeBackend() {
    {
        std::lock_guard lock(mutex_);
        // stopping_ is set under the lock and then broadcast, so handlers blocked in waitOut or
        // holdFile return and their requests end before stop() and join.
        stopping_ = true;
    }
    changed_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void FakeBackend::start() {
    // Enough workers for several held requests at once.
    server_->new_task_queue = [] { return new httplib::ThreadPool(24); };
    // An idle keep-alive connection holds its worker, even through stop(),
    // until its time runs out; one request per connection keeps the
    // server's end quick.
    server_->set_keep_alive_max_count(1);
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        // A served file takes precedence; any other GET goes through route handling with no body.
        if (!serve(req, res)) handle(req, {}, {}, res);
    });
    server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& read) {
        std::string body;
        std::vector<RecordedPart> parts;
        // For multipart bodies each part opens a new entry, and the data chunks that follow are
        // appended to the latest one.
        if (req.is_multipart_form_data()) {
            read(
                [&](const httplib::MultipartFormData& part) {
                    parts.push_back({part.name, part.filename, part.content_type, {}});
                    return true;
                },
                [&](const char* data, std::size_t size) {
                    parts.back().content.append(data, size);
                    return true;
                });
        } else {
            read([&](const char* data, std::size_t size) {
                body.append(data, size);
                return true;
            });
        }
        handle(req, std::move(body), std::move(parts), res);
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake backend: cannot bind a loopback port");
    // listen_after_bind blocks, so it runs on its own thread while the constructor returns.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is a no-op until the loop runs, so the destructor waits for it.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeBackend::handle(const httplib::Request& req, std::string body, std::vector<RecordedPart> parts,
                         httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.headers.assign(req.headers.begin(), req.headers.end());
    rec.body = std::move(body);
    rec.parts = std::move(parts);
    rec.receivedAt = std::chrono::steady_clock::now();
    // findRoute writes the mirror prefix into the record as a side effect.
    const Route* route = findRoute(req.method, req.path, rec.prefix);
    if (route != nullptr) rec.route = route->path;
    // One step, so that one-shot replies go to requests in the order they
    // were recorded, however the handler threads are scheduled.
    std::optional<ScriptedReply> scripted;
    {
        std::lock_guard lock(mutex_);
        record_.push_back(rec);
        // Recording and taking the one-shot reply happen under the same lock, which keeps their
        // order the same.
        if (route != nullptr) scripted = takeScripted(rec);
    }
    // Wakes waitForRequests. This happens for unknown paths as well, since they are recorded
    // before the 404.
    changed_.notify_all();
    if (route == nullptr) {
        res.status = 404;
        res.set_content(R"({"message":"Not found"})", "application/json");
        return;
    }
    // answer may sleep or block on a delay or hang, so it runs outside the lock.
    const Answer a = answer(rec, *route, std::move(scripted));
    res.status = a.status;
    if (!a.location.empty()) res.set_header("Location", a.location);
    if (!a.truncated) {
        res.set_content(a.body, a.contentType);
        return;
    }
    // Declares the whole body, sends half of it and drops the connection.
    res.set_content_provider(a.body.size(), a.contentType,
                             [half = a.body.substr(0, a.body.size() / 2)](size_t, size_t, httplib::DataSink& sink) {
                                 sink.write(half.data(), half.size());
                                 return false;
                             });
}

void FakeBackend::record(const RecordedRequest& request) {
    {
        std::lock_guard lock(mutex_);
        record_.push_back(request);
    }
    changed_.notify_all();
}

bool FakeBackend::serve(const httplib::Request& req, httplib::Response& res) {
    // A shared pointer is taken so that a serveFile replacing this path during a send keeps the
    // old file alive until the send ends.
    std::shared_ptr<const ServedFile> file;
    {
        std::lock_guard lock(mutex_);
        const auto it = files_.find(req.path);
        if (it == files_.end()) return false;
        file = it->second;
    }
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.headers.assign(req.headers.begin(), req.headers.end());
    rec.receivedAt = std::chrono::steady_clock::now();
    // A file request is recorded without a route or prefix, through the same mutex and notify as
    // route requests.
    record(rec);
    res.status = file->status;
    for (const auto& [name, value] : file->headers) res.set_header(name, value);
    // A file set to a non-200 status sends a fixed text body instead of its bytes.
    if (file->status != 200) {
        res.set_content("no file here", "text/plain");
        return true;
    }
    // Pieces of at most 64 KiB, as a real server writes them; a held file
    // stops at its mark until released.
    auto send = [this, file](std::size_t offset, httplib::DataSink& sink) {
        const std::size_t size = file->bytes.size();
        // For a 200 KiB file held after 100 KiB, the pieces are 0–64, 64–100, then a wait in
        // holdFile, then 100–164 and 164–200 KiB. If the server is stopping, false aborts the
        // response.
        if (file->holdAfter && offset == *file->holdAfter && offset < size && !holdFile()) return false;
        std::size_t end = std::min(size, offset + std::size_t{64 * 1024});
        if (file->holdAfter && offset < *file->holdAfter) end = std::min(end, *file->holdAfter);
        if (end > offset && !sink.write(file->bytes.data() + offset, end - offset)) return false;
        {
            std::lock_guard lock(mutex_);
            // bytesSent_ adds up every piece written, for every file and request alike.
            bytesSent_ += end - offset;
        }
        return true;
    };
    // With sendLength a Content-Length is declared; without it the body is chunked, and the
    // provider marks the end itself once the offset reaches the size.
    if (file->sendLength) {
        res.set_content_provider(file->bytes.size(), "application/octet-stream",
                                 [send](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     return send(offset, sink);
                                 });
    } else {
        res.set_chunked_content_provider("application/octet-stream",
                                         [send, size = file->bytes.size()](std::size_t offset,
                                                                           httplib::DataSink& sink) {
                                             if (offset == size) {
                                                 sink.done();
                                                 return true;
                                             }
                                             return send(offset, sink);
                                         });
    }
    return true;
}

bool FakeBackend::holdFile() {
    std::unique_lock lock(mutex_);
    // released_ is never reset in this code, so after one release() every later hold passes
    // straight through.
    changed_.wait(lock, [this] { return released_ || stopping_; });
    return !stopping_;
}

void FakeBackend::serveFile(const std::string& path, ServedFile file) {
    std::lock_guard lock(mutex_);
    // Serving a path again replaces its file for later requests.
    files_[path] = std::make_shared<const ServedFile>(std::move(file));
}

std::size_t FakeBackend::bytesSent() const {
    std::lock_guard lock(mutex_);
    return bytesSent_;
}

std::string FakeBackend::url(const std::string& prefix) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + prefix;
}

void FakeBackend::script(const std::string& method, const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    // One-shot replies queue per method and path and are used first in, first out.
    oneShot_[key(method, path)].push_back(std::move(reply));
}

void FakeBackend::setDefault(const std::string& method, const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    // A default replaces any earlier one and is used every time the one-shot queue is empty.
    defaults_[key(method, path)] = std::move(reply);
}

void FakeBackend::setTokenRules(TokenRules rules) {
    std::lock_guard lock(mutex_);
    // Once rules are set, builtIn checks bearer tokens and rotates refresh pairs; without them,
    // every call passes.
    tokens_ = std::move(rules);
}

void FakeBackend::setEmailCode(std::string code) {
    std::lock_guard lock(mutex_);
    emailCode_ = std::move(code);
}

void FakeBackend::setDeletionCode(std::string code) {
    std::lock_guard lock(mutex_);
    deletionCode_ = std::move(code);
}

void FakeBackend::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

void FakeBackend::waitOut(const ScriptedReply& reply) {
    std::unique_lock lock(mutex_);
    // The delay ends early only when the server stops. A hang then waits for release() or stop, so
    // a reply may have both.
    if (reply.delay.count() > 0) changed_.wait_for(lock, reply.delay, [this] { return stopping_; });
    if (reply.hang) changed_.wait(lock, [this] { return released_ || stopping_; });
}

// Called with mutex_ already held by handle.
std::optional<ScriptedReply> FakeBackend::takeScripted(const RecordedRequest& request) {
    const std::string k = key(request.method, request.path);
    if (auto it = oneShot_.find(k); it != oneShot_.end() && !it->second.empty()) {
        ScriptedReply reply = it->second.front();
        it->second.pop_front();
        return reply;
    }
    if (auto d = defaults_.find(k); d != defaults_.end()) return d->second;
    return std::nullopt;
}

FakeBackend::Answer FakeBackend::answer(const RecordedRequest& request, const Route& route,
                                        std::optional<ScriptedReply> scripted) {
    // A scripted reply skips the token rules and the code checks entirely.
    if (scripted) {
        waitOut(*scripted);
        return {scripted->status, scripted->body, scripted->contentType, scripted->location, scripted->truncated};
    }
    if (auto a = builtIn(request, route)) return *a;
    return {401, kUnauthorized, "application/json"};
}

// The backend's own replies; none when the token rules turn the call away.
std::optional<FakeBackend::Answer> FakeBackend::builtIn(const RecordedRequest& request, const Route& route) {
    // Held throughout, so the token rotation below is seen whole by other handlers.
    std::lock_guard lock(mutex_);
    const std::string path = route.path;
    if (tokens_) {
        const auto bearer = request.header("Authorization");
        const bool valid = bearer == "Bearer " + tokens_->validAccess;
        // A required route needs the valid token. An optional route refuses only a token that is
        // present and wrong. A none route is never checked.
        if ((route.auth == Auth::required && !valid) || (route.auth == Auth::optional && bearer && !valid))
            return std::nullopt;
    }
    if (path == "/v1/auth/refresh") {
        // Parsed without exceptions; a body that is not a JSON object counts as offering an empty
        // token.
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        const std::string offered = body.is_object() ? body.value("refresh_token", "") : "";
        if (!tokens_) return Answer{200, R"({"access_token":"access-refreshed","refresh_token":"refresh-refreshed"})",
                                    "application/json"};
        // After a rotation the old refresh token no longer matches, so offering it again gets 401.
        if (offered != tokens_->validRefresh) return std::nullopt;
        tokens_->validAccess = tokens_->nextAccess;
        tokens_->validRefresh = tokens_->nextRefresh;
        const nlohmann::json pair = {{"access_token", tokens_->nextAccess}, {"refresh_token", tokens_->nextRefresh}};
        return Answer{200, pair.dump(), "application/json"};
    }
    const std::optional<std::string> demanded = path == "/v1/auth/email/code/exchange"          ? emailCode_
                                                : path == "/v1/auth/account-deletion/confirm" ? deletionCode_
                                                                                              : std::nullopt;
    // A code is checked only on the two code routes, and only after one was set; a wrong code gets
    // 400.
    if (demanded) {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        const std::string offered = body.is_object() ? body.value("code", "") : "";
        if (offered != *demanded)
            return Answer{400, R"({"message":"Invalid code","reason":"INVALID_CODE"})", "application/json"};
    }
    static const std::map<std::string, std::pair<int, std::string>> replies = {
        {"/v1/health", {200, R"({"status":"ok"})"}},
        {"/v1/auth/profile", {200, R"({"user":{"id":"user-1","providers":[]}})"}},
        {"/v1/connection/regions", {200, R"({"regions":[]})"}},
        {"/v1/subscription", {200, R"({"subscription_id":"sub-1","days_left":30})"}},
        {"/v1/tariffs", {200, "[]"}},
        {"/v1/subscription/purchase/", {200, R"({"paymentId":"pay-1"})"}},
        {"/v1/connection/auto", {200, R"({"nodes":[]})"}},
        {"/v1/connection/manual", {200, R"({"nodes":[]})"}},
        {"/v1/connection/session/create", {200, R"({"session":{"session_id":"session-1"}})"}},
        {"/v1/analytics/save", {200, "{}"}},
        {"/v1/devices/push-token", {200, "{}"}},
        {"/v1/app/version-check", {200, R"({"update_available":false,"update_required":false})"}},
        {"/v1/auth/email/code/request", {200, R"({"challenge_id":"challenge-1"})"}},
        {"/v1/auth/email/code/exchange",
         {200, R"({"token_pair":{"access_token":"access-mail","refresh_token":"refresh-mail"},"is_new_user":false})"}},
        {"/v1/auth/telegram/session", {200, R"({"url":"tg://resolve?domain=qel_bot&start=tg-1","session":{"id":"tg-1"}})"}},
        {"/v1/auth/telegram/session/subscribe", {200, R"({"status":"pending"})"}},
        {"/v1/auth/logout", {200, "{}"}},
        {"/v1/auth/account-deletion/request", {200, R"({"challenge_id":"deletion-1"})"}},
        {"/v1/auth/account-deletion/confirm", {200, R"({"deleted":true})"}},
        {"/v1/logs/upload", {201, R"({"id":"upload-1"})"}},
    };
    // Every route except refresh, which returned above, has an entry in the replies map, so at()
    // finds one.
    const auto& [status, body] = replies.at(path);
    return Answer{status, body, "application/json"};
}

std::vector<RecordedRequest> FakeBackend::requests() const {
    std::lock_guard lock(mutex_);
    // A copy, so the caller can read it while handlers keep appending.
    return record_;
}

std::vector<RecordedRequest> FakeBackend::requestsTo(const std::string& method, const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const auto& r : record_)
        if (r.method == method && r.path == path) out.push_back(r);
    return out;
}

std::size_t FakeBackend::count(const std::string& method, const std::string& path) const {
    return requestsTo(method, path).size();
}

bool FakeBackend::waitForRequests(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // Counts every recorded request, file requests included, and returns false if n is not reached
    // within the limit.
    return changed_.wait_for(lock, limit, [&] { return record_.size() >= n; });
}

void FakeBackend::clearRecord() {
    std::lock_guard lock(mutex_);
    // Later waits for n requests count from zero again.
    record_.clear();
}

}  // namespace qel::testing
