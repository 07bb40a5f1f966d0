// The start-up crash flush: real dumps left by the engine's crash handler,
// listed and deleted through the scripted engine, reported to a loopback
// collector.
#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/core/messenger/app_messenger.h"
#include "app/core/v2ray/vantle_v2ray_method_channel.h"
#include "app/services/diagnostics/crash_reporters.h"
#include "app/services/errors/error_reporter.h"
#include "engine/crash/helper_process.h"
#include "support/event_loop/run_until.h"
#include "support/report_collector/report_collector.h"
#include "support/scripted_engine/scripted_engine.h"
#include "support/temp_dir/temp_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing::Await;
using testing::parseEnvelope;
using uie::EncodableList;
using uie::EncodableMap;
using uie::EncodableValue;

// The method channel that the scripted engine's handlers and recorded calls are keyed by in this
// file.
constexpr const char* kEngine = MethodChannelVantleV2ray::kMethodChannel;

// Names follow "crash-YYYYMMDD-HHMMSS-pid-0xCODE.dmp", and only the last path component is read,
// whether the separators are backslashes or slashes. Worked time: 20250101-120000 read as UTC is
// 1735689600 (midnight) + 43200 = 1735732800. The name is rejected for an upper-case extension, a
// code of seven hex digits, month 13, hour 25, a pid too large for int64, a trailing suffix, or a
// name that does not follow the pattern at all.
TEST(WindowsCrashDumpTest, ReadsTimeProcessAndCodeFromTheLastComponent) {
  const struct {
    const char* path;
    bool parses;
    int64_t seconds;  // since the epoch, UTC
    int64_t pid;
    uint32_t code;
  } cases[] = {
      {"C:\\Users\\a\\QEL\\tunnel\\crashes\\crash-20250101-120000-42-0xE0514C02.dmp", true, 1735732800, 42,
       0xE0514C02},
      {"/home/a/.local/share/QEL/tunnel/crashes/crash-20241231-235959-7-0xc0000005.dmp", true, 1735689599, 7,
       0xC0000005},
      {"crash-20250101-120000-42-0xE0514C02.dmp", true, 1735732800, 42, 0xE0514C02},
      {"crash-20250101-120000-42-0xE0514C02.DMP", false, 0, 0, 0},
      {"crash-20250101-120000-42-0xE0514C0.dmp", false, 0, 0, 0},
      {"crash-20251301-120000-42-0xE0514C02.dmp", false, 0, 0, 0},
      {"crash-20250101-250000-42-0xE0514C02.dmp", false, 0, 0, 0},
      {"crash-20250101-120000-99999999999999999999-0x00000000.dmp", false, 0, 0, 0},
      {"crash-20250101-120000-42-0xE0514C02.dmp.old", false, 0, 0, 0},
      {"notes.dmp", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto dump = WindowsCrashDump::fromPath(c.path);
    // ASSERT ends the whole test at the first case whose acceptance differs, not just the current
    // case.
    ASSERT_EQ(dump.has_value(), c.parses);
    // A rejected name has no fields to compare.
    if (!dump) continue;
    // Building the time from seconds since the epoch pins the parse to UTC with no local-zone
    // shift.
    EXPECT_EQ(dump->time, TimePoint(std::chrono::seconds(c.seconds)));
    EXPECT_EQ(dump->processId, c.pid);
    EXPECT_EQ(dump->exceptionCode, c.code);
  }
}

// Codes that are not known are spelled as "0x" plus eight upper-case hex digits, zero-padded, so
// 0x1234 gives "0x00001234".
TEST(WindowsCrashDumpTest, NamesKnownCodesAndSpellsOutTheOthers) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"}, {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
      {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN"}, {0xE06D7363, "CPP_EXCEPTION"},
      {0xE0514C01, "QEL_STD_TERMINATE"},           {0xE0514C02, "QEL_CRT_INVALID_PARAMETER"},
      {0xE0514C03, "QEL_PURE_VIRTUAL_CALL"},       {0x1234, "0x00001234"},
      {0xDEADBEEF, "0xDEADBEEF"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(exceptionName(code), name);
}

// A fixture that shares one scripted engine across the suite. Each test starts from a reset engine
// whose "deleteCrashDumps" succeeds, and TearDown re-inits the process-wide reporter with default
// options so that a test's DSN, queue and filter do not carry over into the next test.
class CrashFlushTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::EnsureApplication();
    // The engine is created once and never freed, because it is installed once into the messenger
    // and the platform instance; every test must work through it.
    static auto* shared = new testing::ScriptedEngine();
    engine_ = shared;
    app_messenger::install(shared->app().raw());
    VantleV2rayPlatform::setInstance(std::make_shared<MethodChannelVantleV2ray>(shared->app()));
  }
  void SetUp() override {
    // Reset also clears the recorded calls that deletions() reads, so each test sees only its own
    // deletions.
    engine().reset();
    engine().on(kEngine, "deleteCrashDumps",
                [](const EncodableValue&, uie::MethodResult& result) { result.Success(); });
  }
  // Awaited so that the re-init has finished before the next test's reportTo runs.
  void TearDown() override { Await(ErrorReporter::instance().init(ReportOptions{})); }

  testing::ScriptedEngine& engine() { return *engine_; }

  // Crashes the engine's helper, which leaves one real dump; its path.
  std::string crash(const std::string& code) {
    // A fresh home for each crash means its crashes folder holds exactly one dump, so the first
    // directory entry found below is that dump.
    const fs::path home = dir.path() / ("home-" + std::to_string(++crashes_));
    // The code is passed as bare hex digits; for example "E0514C02" comes back in the file name as
    // "-0xE0514C02.dmp".
    const testing::HelperRun run = testing::RunCrashHelper(home, {"raise", code});
    // A clean exit would mean the helper did not crash, so no dump would have been written.
    EXPECT_FALSE(run.ExitedCleanly());
    const fs::path folder = home / "QEL" / "tunnel" / "crashes";
    for (const auto& entry : fs::directory_iterator(folder)) return entry.path().string();
    ADD_FAILURE() << "no dump in " << folder;
    return {};
  }
  void listDumps(const std::vector<std::string>& paths) {
    // The flush visits dumps in this listed order, and its delete call keeps the same order.
    engine().succeed(kEngine, "getCrashDumps", EncodableList(paths.begin(), paths.end()));
  }
  // An empty queue selects the default folder under the temp dir, so a test cannot pass an empty
  // queue folder through here. A beforeSend that returns nullopt keeps that event from being
  // queued.
  void reportTo(const std::string& dsn, std::string queue = "",
                std::function<std::optional<ErrorEvent>(ErrorEvent)> beforeSend = nullptr) {
    ReportOptions options;
    options.dsn = dsn;
    options.release = "qel@1.0.0+7";
    options.queueFolder = queue.empty() ? (dir.path() / "queue").string() : queue;
    options.beforeSend = std::move(beforeSend);
    Await(ErrorReporter::instance().init(std::move(options)));
  }
  // The paths of every "deleteCrashDumps" call, in order.
  std::vector<std::vector<std::string>> deletions() const {
    std::vector<std::vector<std::string>> calls;
    // Each recorded argument is a map whose "paths" entry is a list of strings; one inner vector
    // is made per call.
    for (const EncodableValue& arguments : engine_->argumentsOf("deleteCrashDumps")) {
      std::vector<std::string> paths;
      for (const EncodableValue& path : std::get<EncodableList>(*arguments.Find("paths")))
        paths.push_back(std::get<std::string>(path));
      calls.push_back(paths);
    }
    return calls;
  }
  static QByteArray bytesOf(const std::string& path) {
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }
  static nlohmann::json eventOf(const testing::Envelope& envelope) {
    // The event is always the first item; a dump attachment, when there is one, is the second.
    return nlohmann::json::parse(envelope.items.at(0).payload);
  }

  testing::TempDir dir;
  testing::ReportCollector collector;

 private:
  static testing::ScriptedEngine* engine_;
  int crashes_ = 0;
};

testing::ScriptedEngine* CrashFlushTest::engine_ = nullptr;

// A real dump passes the whole way through: one envelope with an event and an attachment, then one
// delete call holding the dump's path.
TEST_F(CrashFlushTest, ADumpBecomesAFatalEventWithItsFileThenIsDeleted) {
  const std::string path = crash("E0514C02");
  // The expected pid is read from the dump's own name rather than assumed.
  const auto dump = WindowsCrashDump::fromPath(path);
  ASSERT_TRUE(dump);
  reportTo(collector.dsn());
  listDumps({path});
  Await(WindowsCrashReporter::flush());

  ASSERT_EQ(collector.bodies().size(), 1u);
  const testing::Envelope envelope = parseEnvelope(collector.bodies()[0]);
  ASSERT_EQ(envelope.items.size(), 2u);
  const nlohmann::json event = eventOf(envelope);
  EXPECT_EQ(event.at("level"), "fatal");
  EXPECT_EQ(event.at("logger"), "windows.native");
  EXPECT_EQ(event.at("message").at("formatted"),
            "Native crash in Windows host (pid=" + std::to_string(dump->processId) +
                "): QEL_CRT_INVALID_PARAMETER");
  EXPECT_EQ(event.at("tags"), nlohmann::json({{"process", "windows_host"},
                                              {"crash_origin", "native"},
                                              {"mechanism", "MiniDumpWriteDump"},
                                              {"exception_code", "0xE0514C02"},
                                              {"dump_attached", "true"}}));
  // The second fingerprint element is the exception name, so crashes group by their code.
  EXPECT_EQ(event.at("fingerprint"), nlohmann::json({"windows-native-crash", "QEL_CRT_INVALID_PARAMETER"}));
  const std::string name = fs::path(path).filename().string();
  // The indices skip "crash-" and the century digits, and the time is taken as UTC with zero
  // milliseconds. For crash-20250101-120000-… this gives "2025-01-01T12:00:00.000Z".
  EXPECT_EQ(event.at("timestamp"), "20" + name.substr(8, 2) + "-" + name.substr(10, 2) + "-" +
                                       name.substr(12, 2) + "T" + name.substr(15, 2) + ":" +
                                       name.substr(17, 2) + ":" + name.substr(19, 2) + ".000Z");

  const testing::EnvelopeItem& attachment = envelope.items[1];
  EXPECT_EQ(attachment.header.at("type"), "attachment");
  EXPECT_EQ(attachment.header.at("filename"), name);
  EXPECT_EQ(attachment.header.at("content_type"), "application/x-dmp");
  EXPECT_EQ(attachment.header.at("attachment_type"), "event.attachment");
  const QByteArray bytes = bytesOf(path);
  // "MDMP" at the start shows that the helper wrote a real minidump; the attachment must match it
  // byte for byte.
  EXPECT_TRUE(bytes.startsWith("MDMP"));
  EXPECT_EQ(attachment.payload, bytes.toStdString());
  EXPECT_EQ(deletions(), (std::vector<std::vector<std::string>>{{path}}));
}

TEST_F(CrashFlushTest, OversizedAndUnmatchedDumpsAreDeletedWithoutTheirFile) {
  const std::string large = crash("C0000005");
  // One byte past the limit, so the event is still sent but without the file.
  fs::resize_file(large, WindowsCrashReporter::kMaxAttachedBytes + 1);
  // "crash-notes.dmp" fails to parse, so it produces no event, yet it is still deleted together
  // with the rest.
  const std::string unmatched = (fs::path(large).parent_path() / "crash-notes.dmp").string();
  std::ofstream(unmatched) << "MDMP";
  reportTo(collector.dsn());
  listDumps({unmatched, large});
  Await(WindowsCrashReporter::flush());

  ASSERT_EQ(collector.bodies().size(), 1u);
  const testing::Envelope envelope = parseEnvelope(collector.bodies()[0]);
  ASSERT_EQ(envelope.items.size(), 1u);
  const nlohmann::json event = eventOf(envelope);
  EXPECT_EQ(event.at("tags").at("dump_attached"), "false");
  EXPECT_EQ(event.at("tags").at("exception_code"), "0xC0000005");
  EXPECT_EQ(event.at("fingerprint").at(1), "EXCEPTION_ACCESS_VIOLATION");
  EXPECT_EQ(deletions(), (std::vector<std::vector<std::string>>{{unmatched, large}}));
}

// Reporting on, a dump whose event is not queued waits for a later start;
// reporting off (no address, or one that does not parse), nothing will ever
// send it, and every listed dump goes unreported.
TEST_F(CrashFlushTest, ADumpIsKeptForTheNextStartOnlyWhereReportingCouldSendIt) {
  const std::string path = crash("E0514C01");
  const std::string unmatched = (fs::path(path).parent_path() / "crash-notes.dmp").string();
  std::ofstream(unmatched) << "MDMP";
  // A plain file here makes "file/queue" impossible to create as a folder, so queuing the event
  // fails.
  const fs::path notAFolder = dir.path() / "file";
  std::ofstream(notAFolder) << "x";
  const struct {
    const char* name;
    std::string dsn;
    std::string queue;
    bool deleted;
  } cases[] = {
      {"unwritable_queue", collector.dsn(), (notAFolder / "queue").string(), false},
      {"reporting_off", "", "", true},
      {"address_does_not_parse", "not an address", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The engine is reset and scripted again for each case, so deletions() only holds this case's
    // calls.
    engine().reset();
    engine().on(kEngine, "deleteCrashDumps",
                [](const EncodableValue&, uie::MethodResult& result) { result.Success(); });
    reportTo(c.dsn, c.queue);
    listDumps({path, unmatched});
    Await(WindowsCrashReporter::flush());
    EXPECT_TRUE(collector.bodies().empty());
    EXPECT_TRUE(fs::exists(path)) << "only the engine deletes a dump";
    // With an unwritable queue, not even the unmatched dump listed after the first is deleted.
    if (c.deleted)
      EXPECT_EQ(deletions(), (std::vector<std::vector<std::string>>{{path, unmatched}}));
    else
      EXPECT_TRUE(deletions().empty());
  }
}

// The flush stops at the first event it cannot queue. The third dump stays even though its event
// could have been sent.
TEST_F(CrashFlushTest, AFailurePartWayStillDeletesTheDumpsAlreadyQueued) {
  const std::string first = crash("E0514C01");
  const std::string second = crash("E0514C03");
  const std::string third = crash("E06D7363");
  // The second event cannot be queued: it and all after it stay.
  reportTo(collector.dsn(), "", [](ErrorEvent event) -> std::optional<ErrorEvent> {
    // "QEL_PURE_VIRTUAL_CALL" is the name of 0xE0514C03, the second dump's code.
    if (event.fingerprint.at(1) == "QEL_PURE_VIRTUAL_CALL") return std::nullopt;
    return event;
  });
  listDumps({first, second, third});
  Await(WindowsCrashReporter::flush());
  EXPECT_EQ(collector.bodies().size(), 1u);
  EXPECT_EQ(deletions(), (std::vector<std::vector<std::string>>{{first}}));
}

// Neither an error answer nor a null list makes flush throw; both end it with nothing sent and
// nothing deleted. A DaemonCrashReporter flush in the same state also does nothing.
TEST_F(CrashFlushTest, AChannelFailureEndsTheFlushQuietly) {
  reportTo(collector.dsn());
  engine().on(kEngine, "getCrashDumps",
              [](const EncodableValue&, uie::MethodResult& result) { result.Error("boom", "gone"); });
  Await(WindowsCrashReporter::flush());
  engine().succeed(kEngine, "getCrashDumps", EncodableValue());
  Await(WindowsCrashReporter::flush());
  Await(DaemonCrashReporter::flush());
  EXPECT_TRUE(deletions().empty());
  EXPECT_TRUE(collector.bodies().empty());
}

}  // namespace
}  // namespace qel
