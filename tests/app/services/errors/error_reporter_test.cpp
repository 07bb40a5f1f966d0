// The error-reporting client against a loopback collector.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/services/errors/dsn.h"
#include "app/services/errors/error_reporter.h"
#include "app/services/errors/report_queue.h"
#include "support/console_capture/console_capture.h"
#include "support/event_loop/run_until.h"
#include "support/report_collector/report_collector.h"
#include "support/temp_dir/temp_dir.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel {
namespace {

const std::string kKey = testing::ReportCollector::kKey;
using Collector = testing::ReportCollector;
using testing::parseEnvelope;
using Item = testing::EnvelopeItem;
using testing::Envelope;

mode_t modeOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

class ErrorReporterTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApplication(); }
  ReportOptions options(const std::string& dsn) const {
    ReportOptions o;
    o.dsn = dsn;
    o.release = "qel@1.0.0+7";
    o.distribution = "7";
    o.environment = "production";
    o.queueFolder = (dir.path() / "queue").string();
    return o;
  }
  int queued() const {
    return static_cast<int>(QDir(QString::fromStdString((dir.path() / "queue").string()))
                                .entryList({"*.envelope"}, QDir::Files)
                                .size());
  }
  ErrorEvent crashEvent() const {
    ErrorEvent event;
    event.timestamp = TimePoint(std::chrono::seconds(1735732800));
    event.level = ReportLevel::fatal;
    event.logger = "windows.native";
    event.message = "Native crash in Windows host (pid=42): QEL_CRT_INVALID_PARAMETER";
    event.tags = {{"process", "windows_host"}, {"dump_attached", "true"}};
    event.fingerprint = {"windows-native-crash", "QEL_CRT_INVALID_PARAMETER"};
    event.attachments = {{"crash-20250101-120000-42-0xE0514C02.dmp", "application/x-dmp",
                          "event.attachment", QByteArray("MDMP\0\n\x01\xff", 8)}};
    return event;
  }
  testing::TempDir dir;
};

TEST(Dsn, ParsesTheProjectAddress) {
  struct Case {
    const char* text;
    bool valid;
    const char* envelopeUrl;
  };
  for (const Case& c : {
           Case{"https://0123456789abcdef0123456789abcdef@reports.example/8", true,
                "https://reports.example/api/8/envelope/"},
           Case{"https://key@reports.example:8443/base/path/12", true,
                "https://reports.example:8443/base/path/api/12/envelope/"},
           Case{"http://key:secret@127.0.0.1:9000/8", true, "http://127.0.0.1:9000/api/8/envelope/"},
           Case{"https://reports.example/8", false, ""},
           Case{"https://key@reports.example/project", false, ""},
           Case{"ftp://key@reports.example/8", false, ""},
           Case{"", false, ""},
           Case{"not a url", false, ""},
       }) {
    SCOPED_TRACE(c.text);
    const auto dsn = Dsn::parse(QString::fromUtf8(c.text));
    ASSERT_EQ(dsn.has_value(), c.valid);
    if (dsn) EXPECT_EQ(dsn->envelopeUrl().toString().toStdString(), c.envelopeUrl);
  }
}

TEST_F(ErrorReporterTest, AnEventWithAnAttachmentArrivesAsTheServicesEnvelope) {
  Collector collector;
  ErrorReporter reporter;
  testing::Await(reporter.init(options(collector.dsn())));
  reporter.setTag("device_fingerprint", "e3b0c442");
  reporter.setTag("device_fingerprint", "e3b0c44298fc");  // replaces, keeps its place
  reporter.setUser(ReportUser{"user-7", "tg_name"});
  reporter.addBreadcrumb({TimePoint(std::chrono::seconds(1735732700)), "navigation", "",
                          ReportLevel::info, {{"from", "/"}, {"to", "/main"}}});
  testing::Await(reporter.captureEvent(crashEvent()));

  const auto bodies = collector.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  const Envelope envelope = parseEnvelope(bodies[0]);
  EXPECT_EQ(envelope.header.at("dsn"), collector.dsn());
  const std::string eventId = envelope.header.at("event_id");
  EXPECT_EQ(eventId.size(), 32u);
  ASSERT_EQ(envelope.items.size(), 2u);

  EXPECT_EQ(envelope.items[0].header, nlohmann::json({{"type", "event"},
                                                      {"length", envelope.items[0].payload.size()}}));
  const auto event = nlohmann::ordered_json::parse(envelope.items[0].payload);
  EXPECT_EQ(event.at("event_id"), eventId);
  EXPECT_EQ(event.at("timestamp"), "2025-01-01T12:00:00.000Z");
  EXPECT_EQ(event.at("level"), "fatal");
  EXPECT_EQ(event.at("logger"), "windows.native");
  EXPECT_EQ(event.at("message").at("formatted"),
            "Native crash in Windows host (pid=42): QEL_CRT_INVALID_PARAMETER");
  EXPECT_EQ(event.at("release"), "qel@1.0.0+7");
  EXPECT_EQ(event.at("dist"), "7");
  EXPECT_EQ(event.at("environment"), "production");
  EXPECT_EQ(event.at("tags").dump(),
            R"({"device_fingerprint":"e3b0c44298fc","process":"windows_host","dump_attached":"true"})");
  EXPECT_EQ(event.at("fingerprint"),
            nlohmann::json({"windows-native-crash", "QEL_CRT_INVALID_PARAMETER"}));
  EXPECT_EQ(event.at("user"), nlohmann::json({{"id", "user-7"}, {"username", "tg_name"}}));
  EXPECT_EQ(event.at("breadcrumbs").at("values").at(0).at("data").at("to"), "/main");

  const Item& dump = envelope.items[1];
  EXPECT_EQ(dump.header.at("type"), "attachment");
  EXPECT_EQ(dump.header.at("filename"), "crash-20250101-120000-42-0xE0514C02.dmp");
  EXPECT_EQ(dump.header.at("content_type"), "application/x-dmp");
  EXPECT_EQ(dump.header.at("attachment_type"), "event.attachment");
  EXPECT_EQ(dump.payload, std::string("MDMP\0\n\x01\xff", 8));
  EXPECT_EQ(queued(), 0);
}

TEST_F(ErrorReporterTest, WithTheCollectorDownTheEventIsKeptAndSentLater) {
  int port = 0;
  {
    Collector probe;  // learn a free port, then close it
    port = probe.port();
  }
  {
    ErrorReporter reporter;
    testing::Await(reporter.init(options("http://" + kKey + "@127.0.0.1:" + std::to_string(port) + "/8")));
    testing::Await(reporter.captureEvent(crashEvent()));
    ASSERT_EQ(queued(), 1);
    // The queue may hold the user and dumps: owner only.
    const QDir queue(QString::fromStdString((dir.path() / "queue").string()));
    const QString file = queue.filePath(queue.entryList({"*.envelope"}, QDir::Files).first());
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(queue.path()), 0700u);
  }
  Collector collector(port);
  ASSERT_EQ(collector.port(), port);
  collector.answer(503);
  ErrorReporter restarted;  // a later run finds the queue
  testing::Await(restarted.init(options(collector.dsn())));
  EXPECT_EQ(collector.bodies().size(), 1u);
  EXPECT_EQ(queued(), 1);  // a 503 keeps it too

  collector.answer(200);
  testing::Await(restarted.flush());
  ASSERT_EQ(collector.bodies().size(), 2u);
  EXPECT_EQ(collector.bodies()[0], collector.bodies()[1]);
  EXPECT_EQ(parseEnvelope(collector.bodies()[1]).items.size(), 2u);
  EXPECT_EQ(queued(), 0);
}

TEST_F(ErrorReporterTest, TheQueueKeepsOnlyTheNewestEnvelopes) {
  testing::VirtualScheduler clock;
  Scheduler::Override useClock(clock);
  ErrorReporter reporter;
  testing::Await(reporter.init(options("http://" + kKey + "@127.0.0.1:1/8")));
  for (int i = 0; i < ReportQueue::kMaxEnvelopes + 5; ++i) {
    ErrorEvent event;
    event.message = "event " + std::to_string(i);
    testing::Await(reporter.captureEvent(event));
    clock.advance(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(queued(), 30);
}

struct Rejected : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST_F(ErrorReporterTest, TheHookAndTheSampleRateDropEvents) {
  Collector collector;
  ErrorReporter reporter;
  auto o = options(collector.dsn());
  o.beforeSend = [](ErrorEvent event) -> std::optional<ErrorEvent> {
    try {
      if (event.throwable) std::rethrow_exception(event.throwable);
    } catch (const Rejected&) {
      return std::nullopt;
    } catch (...) {
    }
    return event;
  };
  testing::Await(reporter.init(o));
  testing::Await(reporter.captureException(std::make_exception_ptr(Rejected("backend said no"))));
  EXPECT_TRUE(collector.bodies().empty());

  testing::Await(reporter.captureException(std::make_exception_ptr(std::logic_error("bad state"))));
  ASSERT_EQ(collector.bodies().size(), 1u);
  const auto event = nlohmann::json::parse(parseEnvelope(collector.bodies()[0]).items.at(0).payload);
  const auto& exception = event.at("exception").at("values").at(0);
  EXPECT_EQ(exception.at("type"), "std::logic_error");
  EXPECT_EQ(exception.at("value"), "bad state");
  EXPECT_FALSE(exception.at("stacktrace").at("frames").empty());

  o.sampleRate = 0.0;
  testing::Await(reporter.init(o));
  testing::Await(reporter.captureException(std::make_exception_ptr(std::logic_error("sampled out"))));
  EXPECT_EQ(collector.bodies().size(), 1u);
}

TEST_F(ErrorReporterTest, WithoutAValidDsnNothingIsKept) {
  ErrorReporter reporter;
  testing::Await(reporter.init(options("")));
  EXPECT_FALSE(reporter.enabled());
  testing::Await(reporter.captureEvent(crashEvent()));
  EXPECT_EQ(queued(), 0);
}

TEST_F(ErrorReporterTest, TheDiagnosticLevelQuietsTheClientsOwnLines) {
  struct Case {
    const char* dsn;
    ReportLevel level;
    std::vector<std::string> lines;
  };
  for (const Case& c : {
           Case{"", ReportLevel::debug, {"[REPORT] No DSN; error reports are off"}},
           Case{"", ReportLevel::warning, {}},
           Case{"not a dsn", ReportLevel::warning,
                {"[REPORT] The DSN does not parse; error reports are off"}},
           Case{"not a dsn", ReportLevel::error, {}},
       }) {
    SCOPED_TRACE(std::string(c.dsn) + " " + reportLevelName(c.level));
    testing::ConsoleLines console;
    ErrorReporter reporter;
    auto o = options(c.dsn);
    o.diagnosticLevel = c.level;
    testing::Await(reporter.init(o));
    EXPECT_EQ(console.startingWith("[REPORT]"), c.lines);
  }
}

}  // namespace
}  // namespace qel
