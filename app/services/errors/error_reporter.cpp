/*
 * Implements the error-reporting client. init parses the DSN and opens the on-disk queue; the
 * scope setters keep tags, user and breadcrumbs in Impl; captureEvent samples the event, runs the
 * before-send hook, merges the scope into a JSON payload, writes an envelope to the queue and then
 * flushes. flush runs sendQueue through the sending member, and sendQueue posts the queued files
 * oldest first. It keeps a file on a network error, 429 or 5xx, and drops it otherwise. Capture
 * and flush do nothing until an init has set both a DSN and a queue.
 */
#include "app/services/errors/error_reporter.h"

#include <QDebug>
#include <QUuid>

#include <cxxabi.h>

#include <deque>
#include <random>
#include <typeinfo>

#include "app/services/async/single_flight.h"
#include "app/services/debug_log/iso_time.h"
#include "app/services/errors/envelope.h"
#include "app/services/errors/report_queue.h"
#include "app/services/net/http_client.h"
#include "app/services/storage/storage_paths.h"

namespace qel {
namespace {

// Timeout set on every envelope POST: 30 000 ms.
constexpr Millis kSendTimeout{30000};


std::string typeName(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so the result is released with free; when
  // status is non-zero the mangled name is kept.
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string text = status == 0 && name ? name : type.name();
  std::free(name);
  return text;
}

// Rethrows to learn the exception's dynamic type and message; anything not derived from
// std::exception keeps "unknown" and "unknown exception".
ReportedException describe(std::exception_ptr error, StackTrace stack) {
  ReportedException reported{"unknown", "unknown exception", std::move(stack)};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    reported.type = typeName(typeid(e));
    reported.value = e.what();
  } catch (...) {
  }
  return reported;
}

// A key that repeats overwrites its earlier value, because object[key] assigns.
nlohmann::ordered_json pairsToObject(const std::vector<std::pair<std::string, std::string>>& pairs) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [key, value] : pairs) object[key] = value;
  return object;
}

// Keeps the order of first insertion: an existing key is updated in place and a new one is
// appended, so [a:1] followed by set(a,2) and set(b,3) gives [a:2, b:3].
void setPair(std::vector<std::pair<std::string, std::string>>& pairs, const std::string& key,
             const std::string& value) {
  for (auto& pair : pairs) {
    if (pair.first == key) {
      pair.second = value;
      return;
    }
  }
  pairs.emplace_back(key, value);
}

nlohmann::ordered_json stackJson(const StackTrace& stack) {
  nlohmann::ordered_json frames = nlohmann::ordered_json::array();
  // The service lists the outermost frame first.
  for (auto frame = stack.frames.rbegin(); frame != stack.frames.rend(); ++frame) {
    nlohmann::ordered_json json{{"instruction_addr", frame->instructionAddr}};
    // An unknown function or module name is left out instead of being sent empty.
    if (!frame->function.empty()) json["function"] = frame->function;
    if (!frame->module.empty()) json["package"] = frame->module;
    frames.push_back(std::move(json));
  }
  return {{"frames", frames}};
}

}  // namespace

const char* reportLevelName(ReportLevel level) {
  switch (level) {
    case ReportLevel::debug: return "debug";
    case ReportLevel::info: return "info";
    case ReportLevel::warning: return "warning";
    case ReportLevel::error: return "error";
    case ReportLevel::fatal: return "fatal";
  }
  // Reached only for values outside the enum's five cases.
  return "error";
}

// Holds every piece of mutable client state; payload reads the options, the tags, the user and the
// breadcrumbs together.
struct ErrorReporter::Impl {
  ReportOptions options;
  std::optional<Dsn> dsn;
  std::unique_ptr<ReportQueue> queue;
  std::vector<std::pair<std::string, std::string>> tags;
  std::optional<ReportUser> user;
  std::deque<Breadcrumb> breadcrumbs;
  HttpClient http;
  SingleFlight<bool> sending;
  std::mt19937_64 random{std::random_device{}()};

  nlohmann::ordered_json payload(const ErrorEvent& event) const;
  // The client's own console lines, from the options' diagnostic level up.
  void say(ReportLevel level, const std::string& line) const {
    // Relies on the enum order debug < info < warning < error < fatal, so the default threshold of
    // debug prints every line.
    if (level < options.diagnosticLevel) return;
    const QString text = QString::fromStdString("[REPORT] " + line);
    // debug and info go to qInfo, warning and above to qWarning.
    if (level < ReportLevel::warning) {
      qInfo().noquote() << text;
    } else {
      qWarning().noquote() << text;
    }
  }
  // A rate of 1 or more keeps every event. Otherwise a uniform draw in [0,1) that is at or above
  // the rate drops the event, so a rate of 0.25 keeps about a quarter and a rate of 0 or below
  // drops all.
  bool sampledOut() {
    if (options.sampleRate >= 1.0) return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(random) >= options.sampleRate;
  }
};

nlohmann::ordered_json ErrorReporter::Impl::payload(const ErrorEvent& event) const {
  nlohmann::ordered_json json;
  json["event_id"] = event.eventId;
  // Dereferenced unchecked: captureEvent sets the timestamp before it builds the payload, so
  // payload may only be called after that.
  json["timestamp"] = formatIsoUtc(*event.timestamp);
  json["platform"] = "native";
  json["level"] = reportLevelName(event.level);
  if (!event.logger.empty()) json["logger"] = event.logger;
  if (!event.message.empty()) json["message"] = {{"formatted", event.message}};
  if (!options.release.empty()) json["release"] = options.release;
  if (!options.distribution.empty()) json["dist"] = options.distribution;
  if (!options.environment.empty()) json["environment"] = options.environment;
  // The scope tags are copied, so an event tag overrides a matching key for this event only: scope
  // os=linux with event os=win sends os=win and leaves the scope as it was.
  auto allTags = tags;
  for (const auto& [key, value] : event.tags) setPair(allTags, key, value);
  json["tags"] = pairsToObject(allTags);
  if (user) json["user"] = {{"id", user->id}, {"username", user->username}};
  if (!event.fingerprint.empty()) json["fingerprint"] = event.fingerprint;
  if (event.exception) {
    json["exception"] = {{"values", nlohmann::ordered_json::array({{
                                        {"type", event.exception->type},
                                        {"value", event.exception->value},
                                        {"stacktrace", stackJson(event.exception->stack)},
                                    }})}};
  }
  nlohmann::ordered_json crumbs = nlohmann::ordered_json::array();
  // Every stored breadcrumb, up to kMaxBreadcrumbs, goes with each event; sending does not clear
  // them.
  for (const Breadcrumb& crumb : breadcrumbs) {
    nlohmann::ordered_json item{{"timestamp", formatIsoUtc(crumb.timestamp)},
                                {"category", crumb.category},
                                {"level", reportLevelName(crumb.level)}};
    if (!crumb.message.empty()) item["message"] = crumb.message;
    if (!crumb.data.empty()) item["data"] = pairsToObject(crumb.data);
    crumbs.push_back(std::move(item));
  }
  json["breadcrumbs"] = {{"values", crumbs}};
  json["sdk"] = {{"name", "qel.reporter"}, {"version", "1.0.0"}};
  return json;
}

ErrorReporter& ErrorReporter::instance() {
  static ErrorReporter reporter;
  return reporter;
}

ErrorReporter::ErrorReporter() : impl_(std::make_unique<Impl>()) {}

ErrorReporter::~ErrorReporter() = default;

// Needs both a parsed DSN and a queue; init sets or clears the two together.
bool ErrorReporter::enabled() const { return impl_->dsn.has_value() && impl_->queue != nullptr; }

QCoro::Task<void> ErrorReporter::init(ReportOptions options) {
  impl_->options = std::move(options);
  // The options are stored even when the DSN fails, so diagnosticLevel still governs the lines
  // printed below.
  impl_->dsn = Dsn::parse(QString::fromStdString(impl_->options.dsn));
  if (!impl_->dsn) {
    if (impl_->options.dsn.empty()) {
      impl_->say(ReportLevel::info, "No DSN; error reports are off");
    } else {
      impl_->say(ReportLevel::warning, "The DSN does not parse; error reports are off");
    }
    // Clears any queue from an earlier init, so re-initialising with a bad DSN turns reporting
    // off.
    impl_->queue.reset();
    co_return;
  }
  const QString folder = impl_->options.queueFolder.empty()
                             ? storage_paths::dataFolder() + QStringLiteral("/error_reports")
                             : QString::fromStdString(impl_->options.queueFolder);
  impl_->queue = std::make_unique<ReportQueue>(folder);
  // Sends envelopes left by earlier runs before any new event arrives.
  co_await flush();
}

void ErrorReporter::setTag(const std::string& key, const std::string& value) {
  setPair(impl_->tags, key, value);
}

void ErrorReporter::setUser(std::optional<ReportUser> user) { impl_->user = std::move(user); }

void ErrorReporter::addBreadcrumb(Breadcrumb breadcrumb) {
  // A default-constructed timestamp means none was given, so the scheduler's current time is used;
  // the deque is then trimmed from the front to the newest kMaxBreadcrumbs (100).
  if (breadcrumb.timestamp == TimePoint{}) breadcrumb.timestamp = Scheduler::current().now();
  impl_->breadcrumbs.push_back(std::move(breadcrumb));
  while (impl_->breadcrumbs.size() > kMaxBreadcrumbs) impl_->breadcrumbs.pop_front();
}

QCoro::Task<void> ErrorReporter::captureException(std::exception_ptr error, StackTrace stack) {
  ErrorEvent event;
  event.level = ReportLevel::error;
  event.exception = describe(error, std::move(stack));
  event.throwable = error;
  // The bool result is discarded, so a dropped or unqueued exception leaves the caller no sign of
  // it.
  co_await captureEvent(std::move(event));
}

QCoro::Task<bool> ErrorReporter::captureEvent(ErrorEvent event) {
  // Sampling comes first, so the hook only sees events that could be sent.
  if (!enabled() || impl_->sampledOut()) co_return false;
  if (impl_->options.beforeSend) {
    std::optional<ErrorEvent> kept;
    try {
      // The event is moved into the hook, so from here on only kept holds usable data.
      kept = impl_->options.beforeSend(std::move(event));
    } catch (const std::exception& e) {
      impl_->say(ReportLevel::error, std::string("before-send hook failed: ") + e.what());
      co_return false;
    }
    if (!kept) co_return false;
    event = std::move(*kept);
  }
  // Id128 gives the 32 hexadecimal digits without braces or dashes, the form eventId documents.
  if (event.eventId.empty())
    event.eventId = QUuid::createUuid().toString(QUuid::Id128).toStdString();
  if (!event.timestamp) event.timestamp = Scheduler::current().now();
  try {
    // The envelope's sent_at is the time of queuing, apart from the event's own timestamp; push
    // also trims the queue to its bound.
    impl_->queue->push(event.eventId, buildEnvelope(*impl_->dsn, event.eventId,
                                                    Scheduler::current().now(),
                                                    impl_->payload(event), event.attachments));
  } catch (const std::exception& e) {
    impl_->say(ReportLevel::error, e.what());
    // A queue write failure answers false, so a caller that waits for true keeps its source.
    co_return false;
  }
  // Answers true once the envelope is queued, even if this flush fails, because the file stays on
  // disk for a later flush.
  co_await flush();
  co_return true;
}

QCoro::Task<void> ErrorReporter::flush() {
  if (!enabled()) co_return;
  // Every flush, whether from init, from captureEvent or direct, passes sendQueue through the same
  // sending member.
  std::function<QCoro::Task<bool>()> send = [this] { return sendQueue(); };
  co_await impl_->sending.run(std::move(send));
}

QCoro::Task<bool> ErrorReporter::sendQueue() {
  // pending() is read once, so envelopes queued during the awaits below wait for the next flush.
  for (const QString& path : impl_->queue->pending()) {
    HttpRequest request;
    request.method = "POST";
    request.url = impl_->dsn->envelopeUrl();
    request.headers = {{"Content-Type", "application/octet-stream"}};
    // A file that cannot be read loads as an empty body and is still posted.
    request.body = impl_->queue->load(path);
    request.timeout = kSendTimeout;
    int status = 0;
    try {
      status = (co_await impl_->http.send(std::move(request))).status;
    } catch (const HttpError& e) {
      impl_->say(ReportLevel::warning, std::string("collector unreachable, report kept: ") + e.what());
      // Stops at the first network failure, leaving this envelope and the later ones queued in
      // order.
      co_return false;
    }
    // 429 and 5xx keep the envelope and end the pass: 503 keeps it, while 400 falls through and is
    // dropped.
    if (status == 429 || status >= 500) {
      impl_->say(ReportLevel::warning, "collector answered " + std::to_string(status) + ", report kept");
      co_return false;
    }
    // Other non-2xx answers are logged and then dropped like successes, so a refused envelope is
    // not resent ahead of the others on every pass.
    if (status < 200 || status > 299)
      impl_->say(ReportLevel::warning, "collector refused a report (" + std::to_string(status) + ")");
    impl_->queue->drop(path);
  }
  co_return true;
}

}  // namespace qel
