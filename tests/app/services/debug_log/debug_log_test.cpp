// The debug request log: lines, redaction, truncation, the 72-hour window.
#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>

#include <filesystem>

#include "app/services/debug_log/debug_log_service.h"
#include "app/services/debug_log/iso_time.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

const std::string kBase = "https://backend.example";

class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApplication();
    setenv("TZ", "MSK-3", 1);  // UTC+3, no daylight saving
    tzset();
  }
  QString path() const { return QString::fromStdString((dir.path() / "debug_logs.jsonl").string()); }
  QByteArray content() const {
    QFile file(path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  void writeFile(const QByteArray& text) {
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  std::vector<DebugLogEntry> read() { return testing::Await(log.getLogs()); }

  testing::TempDir dir;
  testing::VirtualScheduler clock{TimePoint(std::chrono::seconds(1735732800))};  // 2025-01-01 12:00 UTC
  Scheduler::Override useClock{clock};
  DebugLogService log{path()};
};

TEST_F(DebugLogTest, OneCompactLineWithTheKeysInOrder) {
  clock.advance(123456us);
  log.log("POST", kBase + "/v1/subscription", 200, 87, std::string("none"),
                         std::string("{\"a\":1}"), std::string("{\"ok\":true}")).waitForFinished();
  log.log("MIRROR", "sweepStart regular=2 whitelist=1").waitForFinished();
  EXPECT_EQ(content().toStdString(),
            "{\"ts\":\"2025-01-01T15:00:00.123456\",\"method\":\"POST\","
            "\"url\":\"https://backend.example/v1/subscription\",\"status\":200,\"dur\":87,"
            "\"req\":\"{\\\"a\\\":1}\",\"res\":\"{\\\"ok\\\":true}\",\"err\":\"none\"}\n"
            "{\"ts\":\"2025-01-01T15:00:00.123456\",\"method\":\"MIRROR\","
            "\"url\":\"sweepStart regular=2 whitelist=1\"}\n");
}

TEST(IsoTime, MicrosecondsOnlyWhenNotZero) {
  setenv("TZ", "UTC0", 1);
  tzset();
  const TimePoint base(std::chrono::seconds(1735732800));
  EXPECT_EQ(formatIsoLocal(base), "2025-01-01T12:00:00.000");
  EXPECT_EQ(formatIsoLocal(base + 5ms), "2025-01-01T12:00:00.005");
  EXPECT_EQ(formatIsoLocal(base + 5001us), "2025-01-01T12:00:00.005001");
  EXPECT_EQ(formatIsoUtc(base + 1us), "2025-01-01T12:00:00.000001Z");
  struct Case {
    const char* text;
    std::optional<TimePoint> time;
  };
  for (const Case& c : {Case{"2025-01-01T12:00:00.000", base},
                        Case{"2025-01-01T12:00:00.005001", base + 5001us},
                        Case{"2025-01-01T12:00:00.5", base + 500ms},
                        Case{"2025-01-01 12:00:00.005", base + 5ms},
                        Case{"2024-02-29T12:00:00.000", base - 307 * 24h},
                        Case{"2025-02-29T12:00:00.000", std::nullopt},
                        Case{"2025-01-01T24:00:00.000", std::nullopt},
                        Case{"2025-01-01T12:60:00.000", std::nullopt},
                        Case{"2025-01-01T12:00:00.0000", base},
                        Case{"2025-01-01T15:00:00+03:00", base},
                        Case{"2025-01-01T12:00:00Z", base},
                        Case{"2025-01-01", base - 12h},
                        Case{"yesterday", std::nullopt},
                        Case{"2025-13-01T00:00:00", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseIso(c.text), c.time);
  }
}

// Local stamps around a zone's change of offset, read in the order a
// journal holds them: each minute takes the offset in force then.
TEST(IsoTime, LocalStampsTakeTheOffsetOfTheirMinute) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  const TimePoint springUtc(std::chrono::seconds(1743296400));  // 2025-03-30T01:00:00Z
  const TimePoint autumnUtc(std::chrono::seconds(1761440400));  // 2025-10-26T01:00:00Z
  struct Case {
    const char* text;
    TimePoint time;
  };
  for (const Case& c : {Case{"2025-03-30T01:59:00", springUtc - 1min},
                        Case{"2025-03-30T01:59:59.5", springUtc - 500ms},
                        Case{"2025-03-30T03:00:00", springUtc},
                        Case{"2025-03-30T01:59:59.999", springUtc - 1ms},
                        Case{"2025-03-30T03:00:00.000001", springUtc + 1us},
                        Case{"2025-10-26T01:59:59.999", autumnUtc - 1h - 1ms},
                        Case{"2025-10-26T03:00:00.000", autumnUtc + 1h},
                        Case{"2025-03-30T03:00:30", springUtc + 30s},
                        Case{"2025-10-26T03:00:00", autumnUtc + 1h},
                        Case{"2025-10-26T04:10:00", autumnUtc + 2h + 10min},
                        Case{"2025-07-01T12:00:00", TimePoint(std::chrono::seconds(1751364000))},
                        Case{"2025-03-30T03:00:10", springUtc + 10s}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseIso(c.text), c.time);
  }
  setenv("TZ", "UTC0", 1);
  tzset();
}

TEST_F(DebugLogTest, BodiesOfSignInAndConnectionCallsAreRedactedThenCut) {
  const std::string body30(30, 'x');
  const std::string body600(600, 'y');
  const std::string cut = std::string(500, 'y') + "… [truncated]";
  struct Case {
    std::string url;
    std::string body;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {kBase + "/v1/auth/email/code/request", body30, "<redacted 30b>"},
      {kBase + "/v1/connection/auto", body600, "<redacted 600b>"},
      {kBase + "/v1/connection/regions", body600, cut},
      {kBase + "/v1/subscription", body600, cut},
      {kBase + "/v1/subscription", std::string(500, 'z'), std::string(500, 'z')},
      {kBase + "/v1/subscription", "Привет", "Привет"},
      {kBase + "/v1/auth/refresh", "Привет", "<redacted 6b>"},
      // Only the request's path decides: a base URL with these words in its
      // own path or query must not switch redaction off.
      {"https://h.example/connection/regions/v1/auth/email/code/exchange", body30, "<redacted 30b>"},
      {"https://h.example/v1/connection/auto?next=/connection/regions", body30, "<redacted 30b>"},
      {"https://h.example/v1/subscription?next=/auth/", body30, body30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(DebugLogService::truncate(DebugLogService::redactBody(c.body, c.url)), c.stored);
  }
  EXPECT_EQ(cut.size(), 500u + std::string("… [truncated]").size());
  EXPECT_EQ(QString::fromStdString(cut).size(), 513);

  // Through the file: the request body and the reply body, errors never cut.
  const std::string longError(700, 'e');
  log.log("POST", kBase + "/v1/connection/auto", 200, 5, longError, body30, body600).waitForFinished();
  const auto entries = read();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].req, "<redacted 30b>");
  EXPECT_EQ(entries[0].res, "<redacted 600b>");
  EXPECT_EQ(entries[0].err, longError);
}

TEST_F(DebugLogTest, EntriesOlderThan72HoursAreDroppedAtTheBoundary) {
  log.log("GET", "written at t0").waitForFinished();
  clock.advance(1s);
  log.log("GET", "written at t0+1s").waitForFinished();
  clock.advance(72h - 1s);  // now = t0 + 72 h exactly
  auto entries = read();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].url, "written at t0+1s");
  EXPECT_NE(content().indexOf("t0+1s"), -1);
  EXPECT_EQ(content().indexOf("written at t0\""), -1);  // pruned on disk too
  clock.advance(1s);
  EXPECT_TRUE(read().empty());
  EXPECT_EQ(content(), QByteArray("\n"));
}

TEST_F(DebugLogTest, DamagedLinesAreDroppedFromTheAnswerAndTheFile) {
  const QByteArray good1 = R"({"ts":"2025-01-01T14:00:00.000","method":"GET","url":"first"})";
  const QByteArray good2 = R"({"ts":"2025-01-01T14:30:00.000","url":"second","status":null})";
  const QByteArray bad[] = {
      "not json at all",
      R"({"ts":"2025-01-01T14:10:00.000","method":"GET","url":"x","status":"200"})",
      R"({"ts":"2025-01-01T14:10:00.000","method":"GET","url":"x","dur":1.5})",
      R"({"method":"GET","url":"no ts"})",
      R"({"ts":"soon","url":"bad ts"})",
      R"(["array"])",
  };
  for (const QByteArray& damaged : bad) {
    SCOPED_TRACE(damaged.toStdString());
    writeFile(good1 + "\n" + damaged + "\n  \n" + good2 + "\n");
    const auto entries = read();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].url, "second");  // newest first
    EXPECT_EQ(entries[0].method, "");
    EXPECT_EQ(entries[0].status, std::nullopt);
    EXPECT_EQ(entries[1].url, "first");
    EXPECT_EQ(content(), good1 + "\n" + good2 + "\n");
  }
}

// The snapshot answers what getLogs answers and prunes the file alike.
TEST_F(DebugLogTest, TheSnapshotReadsAndPrunesAsTheListDoes) {
  const QByteArray old = R"({"ts":"2024-12-29T14:00:00.000","url":"older than 72 hours"})";
  const QByteArray a = R"({"ts":"2025-01-01T14:00:00.000","method":"GET","url":"a","status":200,"dur":3})";
  const QByteArray b = R"({"ts":"2025-01-01T14:30:00.000","url":"b","req":"{}","res":"[]","err":"e"})";
  const QByteArray twin = R"({"ts":"2025-01-01T14:30:00.000","url":"b's twin, written later"})";
  const QByteArray notUtf8 = "{\"ts\":\"2025-01-01T14:20:00.000\",\"url\":\"caf\xe9\"}";
  const struct {
    const char* name;
    QByteArray file;
    QByteArray after;
  } cases[] = {
      {"in order", a + "\n" + b + "\n", a + "\n" + b + "\n"},
      {"no last line end", a + "\n" + b, a + "\n" + b},
      {"an old and a damaged line", old + "\n" + b + "\n{\n" + a + "\n", b + "\n" + a + "\n"},
      {"equal stamps", b + "\n" + twin + "\n", b + "\n" + twin + "\n"},
      {"bytes that are not UTF-8", a + "\n" + notUtf8 + "\n", a + "\n" + QString::fromUtf8(notUtf8).toUtf8() + "\n"},
      {"nothing left", old + "\n", "\n"},
      {"empty", "", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(c.file);
    const auto snapshot = testing::Await(log.getLogSnapshot());
    EXPECT_EQ(content(), c.after);
    writeFile(c.file);
    const auto entries = read();
    EXPECT_EQ(content(), c.after);
    ASSERT_EQ(snapshot->size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(snapshot->entry(i).toJson(), entries[i].toJson()) << i;
  }
}

// A journal of many megabytes is read in parts cut at line ends: every
// line is read once, in its place, whatever part it falls in, and however
// many parts the machine's cores would make.
TEST_F(DebugLogTest, ALargeJournalIsReadWholeAcrossItsParts) {
  constexpr int kLines = 24000;
  QByteArray file;
  std::vector<std::string> expected;  // newest first
  for (int i = 0; i < kLines; ++i) {
    const std::string url = "line " + std::to_string(i) + " " + std::string(static_cast<size_t>(i % 1200), 'x');
    if (i % 997 == 5) {
      file += "{\"ts\":\"2025-01-01T14:00:00.000\",\"url\":\"damaged";
    } else {
      file += QByteArray::fromStdString("{\"ts\":\"2025-01-01T14:00:00.000\",\"url\":\"" + url + "\"}");
      expected.insert(expected.begin(), url);
    }
    if (i + 1 < kLines) file += '\n';  // the last line has no line end
  }
  ASSERT_GT(file.size(), 10 << 20);
  for (const size_t parts : {1, 3, 8}) {
    SCOPED_TRACE(parts);
    // The even cuts fall inside lines, which the read must carry across.
    for (size_t part = 1; part < parts; ++part)
      ASSERT_NE(file[static_cast<qsizetype>(file.size() * part / parts) - 1], '\n');
    DebugLogService journal(path(), parts);
    for (const bool snapshot : {true, false}) {
      SCOPED_TRACE(snapshot ? "snapshot" : "entries");
      writeFile(file);
      std::vector<std::string> urls;
      if (snapshot) {
        const auto read = testing::Await(journal.getLogSnapshot());
        for (size_t i = 0; i < read->size(); ++i) urls.push_back(read->entry(i).url);
      } else {
        for (const DebugLogEntry& entry : testing::Await(journal.getLogs())) urls.push_back(entry.url);
      }
      ASSERT_EQ(urls.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(urls[i], expected[i]) << i;
      EXPECT_EQ(content().count('\n'), static_cast<qsizetype>(expected.size()));
    }
  }
}

// The page reads its snapshot long after the read: appends, a rewrite and a
// clear since leave it as it was.
TEST_F(DebugLogTest, TheSnapshotOutlivesLaterChangesOfTheFile) {
  log.log("GET", "first");
  clock.advance(1ms);
  log.log("GET", "second").waitForFinished();
  const auto snapshot = testing::Await(log.getLogSnapshot());
  log.log("GET", "appended");
  testing::Await(log.remove(read()));
  testing::Await(log.clear());
  log.log("GET", "after the clear").waitForFinished();
  ASSERT_EQ(snapshot->size(), 2u);
  EXPECT_EQ(snapshot->entry(0).url, "second");
  EXPECT_EQ(snapshot->entry(1).url, "first");
  EXPECT_EQ(testing::Await(log.getLogSnapshot())->size(), 1u);
}

// A read that drops nothing writes nothing: a large journal is not copied
// at every read.
TEST_F(DebugLogTest, AReadThatDropsNothingLeavesTheFileAlone) {
  log.log("GET", "kept").waitForFinished();
  const auto inode = [&] {
    struct stat info {};
    return ::stat(path().toLocal8Bit().constData(), &info) == 0 ? info.st_ino : 0;
  };
  const ino_t before = inode();
  ASSERT_NE(before, 0u);
  EXPECT_EQ(read().size(), 1u);
  EXPECT_EQ(testing::Await(log.getLogSnapshot())->size(), 1u);
  EXPECT_EQ(inode(), before);
}

TEST_F(DebugLogTest, TheJournalIsForItsOwnerOnly) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::optional<fs::perms> before;  // none: the first append makes the file
  };
  const std::vector<Case> cases = {
      {"made by the first append", std::nullopt},
      {"left readable by all", fs::perms(0644)},
      {"left writable by all", fs::perms(0666)},
  };
  const mode_t previousMask = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path() / (std::string(c.name) + ".jsonl");
    if (c.before) {
      QFile earlier(QString::fromStdString(file.string()));
      ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
      earlier.write("{\"ts\":\"2025-01-01T14:59:00.000\",\"method\":\"GET\",\"url\":\"earlier\"}\n");
      earlier.close();
      fs::permissions(file, *c.before);
    }
    DebugLogService journal(QString::fromStdString(file.string()));
    const auto mode = [&] { return static_cast<unsigned>(fs::status(file).permissions()); };
    journal.log("POST", kBase + "/v1/logs/upload", 201, 5, std::nullopt, std::string("description=my password")).waitForFinished();
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(testing::Await(journal.getLogs()).size(), c.before ? 2u : 1u);  // rewrites the file
    EXPECT_EQ(mode(), 0600u);
    testing::Await(journal.clear());
    EXPECT_EQ(mode(), 0600u);
  }
  umask(previousMask);
}

TEST_F(DebugLogTest, AMissingFileReadsEmptyAndIsNotCreated) {
  EXPECT_TRUE(read().empty());
  EXPECT_FALSE(QFile::exists(path()));
  testing::Await(log.clear());
  EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(DebugLogTest, AppendsQueuedBeforeAReadOrClearAreNeverLost) {
  // Nothing is awaited: the queue alone keeps the order.
  for (int i = 0; i < 50; ++i) {
    log.log("GET", "line " + std::to_string(i));
    clock.advance(1ms);
  }
  auto whileQueued = log.getLogs();
  log.log("GET", "after the read");
  const auto entries = testing::Await(std::move(whileQueued));
  ASSERT_EQ(entries.size(), 50u);
  EXPECT_EQ(entries.front().url, "line 49");
  EXPECT_EQ(entries.back().url, "line 0");
  EXPECT_EQ(read().front().url, "after the read");

  auto cleared = log.clear();
  log.log("GET", "after the clear");
  testing::Await(std::move(cleared));
  const auto left = read();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].url, "after the clear");
}

TEST_F(DebugLogTest, RemovingSentEntriesTakesOneLinePerEntryAndKeepsTheRest) {
  log.log("GET", "twice");
  log.log("GET", "twice");  // the same stamp: two equal lines
  clock.advance(1ms);
  log.log("POST", kBase + "/v1/subscription", 500, 9, std::string("boom")).waitForFinished();
  const auto sent = read();
  ASSERT_EQ(sent.size(), 3u);
  log.log("STATUS", "logged after the read");
  testing::Await(log.remove({sent[0], sent[1]}));  // the POST and one of the twins
  const auto left = read();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].url, "logged after the read");
  EXPECT_EQ(left[1].url, "twice");
  testing::Await(log.remove(read()));
  EXPECT_EQ(content(), QByteArray());
}

}  // namespace
}  // namespace qel
