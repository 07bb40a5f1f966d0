// The debug screen's plain rules: times, status tones, line kinds, pretty
// JSON and the override parsing.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>

#include <set>
#include <stdexcept>

#include "app/screens/debug_log/debug_log_format.h"
#include "app/services/debug_log/debug_log_service.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel {
namespace {

namespace fmt = debug_log_format;
using Tone = fmt::Tone;

// 201 is success; 302 and 399 are muted; 404 is warning; 503 is error; 199 and a missing status
// are muted. The border shows for 404, for 503 and for any error text, even without a status.
TEST(DebugLogFormat, StatusTonesAndTheErrorBorder) {
  const struct {
    std::optional<int64_t> status;
    std::optional<std::string> err;
    Tone tone;
    bool errorBorder;
  } cases[] = {
      {201, {}, Tone::success, false}, {302, {}, Tone::muted, false},  {404, {}, Tone::warning, true},
      {503, {}, Tone::error, true},    {{}, "refused", Tone::muted, true}, {{}, {}, Tone::muted, false},
      {199, {}, Tone::muted, false},   {399, {}, Tone::muted, false},
  };
  for (const auto& c : cases) {
    // Cases without a status are traced as -1.
    SCOPED_TRACE(c.status.value_or(-1));
    DebugLogEntry entry;
    entry.status = c.status;
    entry.err = c.err;
    EXPECT_EQ(fmt::statusTone(c.status), c.tone);
    EXPECT_EQ(fmt::hasErrorBorder(entry), c.errorBorder);
  }
}

// Error and warning are checked separately, so a line can be both. The words match in any case
// (Warning, warn, EXCEPTION, fatal), but the E/ marker matches only in upper case.
TEST(DebugLogFormat, EngineLinesAreErrorsThenWarnings) {
  const struct {
    const char* line;
    bool error;
    bool warning;
  } cases[] = {
      {"Warning: slow dns", false, true}, {"warn and error together", true, true},
      {"E/ tun failed", true, false},      {"W/ retry", false, true},
      {"Unhandled EXCEPTION", true, false}, {"fatal: gone", true, false},
      {"started", false, false},           {"e/ lower case", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(fmt::isXrayError(c.line), c.error);
    EXPECT_EQ(fmt::isXrayWarning(c.line), c.warning);
  }
}

TEST(DebugLogFormat, TimesArePaddedLocalWithoutYearOrMilliseconds) {
  // formatTime reads the local zone, so TZ is set and tzset called before each check; the POSIX
  // zone MSK-3 is three hours ahead of UTC.
  setenv("TZ", "MSK-3", 1);
  tzset();
  // 2025-03-07 11:05:09.250 UTC
  const TimePoint time(std::chrono::milliseconds(1741345509250));
  // 11:05:09.250 UTC shows as 14:05:09 at UTC+3, with the year and milliseconds dropped.
  EXPECT_EQ(fmt::formatTime(time), QStringLiteral("03-07 14:05:09"));
  // In order across a change of offset: each time takes its own.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  const TimePoint spring(std::chrono::seconds(1743296400));  // 2025-03-30T01:00:00Z
  const struct {
    TimePoint time;
    const char* text;
  } cases[] = {
      {spring - std::chrono::seconds(61), "03-30 01:58:59"}, {spring - std::chrono::milliseconds(1), "03-30 01:59:59"},
      {spring, "03-30 03:00:00"},                            {spring + std::chrono::seconds(59), "03-30 03:00:59"},
  };
  // One millisecond before the change still reads 01:59:59, so milliseconds are cut rather than
  // rounded; the change itself reads 03:00:00 with the new offset.
  for (const auto& c : cases) EXPECT_EQ(fmt::formatTime(c.time), QString::fromLatin1(c.text));
  // Resets the zone to UTC so that later tests in the process format in UTC.
  setenv("TZ", "UTC", 1);
  tzset();
}

TEST(DebugLogFormat, PrettyJsonLeavesOtherTextAlone) {
  // A missing body and an empty body both give no text; JSON is re-indented by two spaces with its
  // key order kept (b before a); other text comes back unchanged.
  EXPECT_EQ(fmt::prettyJson(std::nullopt), std::nullopt);
  EXPECT_EQ(fmt::prettyJson(std::string()), std::nullopt);
  EXPECT_EQ(fmt::prettyJson(std::string(R"({"b":1,"a":[2]})")), "{\n  \"b\": 1,\n  \"a\": [\n    2\n  ]\n}");
  EXPECT_EQ(fmt::prettyJson(std::string("not json")), "not json");
}

// The filter reads texts from a line's bytes where it can and from the
// entry parsed whole where it must: both find the same, in any case.
TEST(DebugLogFormat, TheFilterMatchesTheTextsNotTheirBytes) {
  // The debug log service needs a running application.
  testing::EnsureApplication<QGuiApplication>();
  setenv("TZ", "UTC", 1);
  tzset();
  // The entries are stamped an hour before this clock, and the snapshot must hold all seven of
  // them.
  testing::VirtualScheduler clock;  // 2025-01-01 00:00 UTC
  Scheduler::Override useClock(clock);
  testing::TempDir dir;
  const QString path = QString::fromStdString((dir.path() / "debug_logs.jsonl").string());
  const QByteArray ts = R"({"ts":"2024-12-31T23:00:00.000")";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(ts + R"(,"method":"GET","url":"https://a.example/v1/Posts"})" "\n");
  file.write(ts + R"(,"method":"GET","url":"say \"POST\" \u00e9"})" "\n");
  // Cyrillic upper case is found by its lower-case filter.
  file.write(ts + ",\"method\":\"GET\",\"url\":\"ПОСТ/x\"}\n");
  // This line has spaces after its colons, unlike the compact lines, and it matches through its
  // method.
  file.write(R"({"ts": "2024-12-31T23:00:00.000", "method": "POST", "url": "spaced"})" "\n");
  // Matches through its error text alone.
  file.write(ts + R"(,"method":"GET","url":"error only","err":"PostgreSQL gone"})" "\n");
  // Only the request and response bodies contain post, and bodies are not searched, so this entry
  // never matches.
  file.write(ts + R"(,"method":"GET","url":"body only","req":"post","res":"POST"})" "\n");
  // Matches through its method; a null err counts as no error.
  file.write(ts + R"(,"method":"MIRROR","url":"tagged","err":null})" "\n");
  file.close();
  DebugLogService journal(path);
  const auto log = testing::Await(journal.getLogSnapshot());
  ASSERT_EQ(log->size(), 7u);

  const struct {
    const char* filter;
    std::set<std::string> urls;
  } cases[] = {
      {"post", {"https://a.example/v1/Posts", "say \"POST\" é", "spaced", "error only"}},
      {"\"post\" É", {"say \"POST\" é"}},
      {"пост", {"ПОСТ/x"}},
      {"mirror", {"tagged"}},
      {"nothing like it", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    std::set<std::string> urls;
    // The positions from filterHttp index into the snapshot; the callback passed always answers
    // false.
    for (const uint32_t position : fmt::filterHttp(*log, QString::fromUtf8(c.filter), [] { return false; }))
      urls.insert(log->entry(position).url);
    EXPECT_EQ(urls, c.urls);
  }
}

TEST(DebugLogFormat, TheOverrideIsALinkOrJson) {
  const std::string link = "VLESS://b831381d-6324-4d53-ad4f-8cda48b30811@node.example:443?security=tls&type=tcp#n";
  // The surrounding spaces and newline are trimmed, and the upper-case scheme is still read as a
  // link.
  const std::string fromLink = fmt::buildOverrideJson("  " + link + "\n");
  EXPECT_NE(fromLink.find("\"outbounds\""), std::string::npos) << fromLink;
  EXPECT_NE(fromLink.find("node.example"), std::string::npos);
  // JSON input, object or array, comes back trimmed but otherwise as typed.
  EXPECT_EQ(fmt::buildOverrideJson(" {\"inbounds\":[]} "), "{\"inbounds\":[]}");
  EXPECT_EQ(fmt::buildOverrideJson("[1, 2]"), "[1, 2]");
  for (const char* refused : {"", "   ", "socks://dXNlcjpwYXNz@127.0.0.1:1080", "vless://not a link",
                              "{\"inbounds\":", "ss://%%%"}) {
    SCOPED_TRACE(refused);
    try {
      fmt::buildOverrideJson(refused);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
      // The refusal never repeats what was typed.
      if (*refused != '\0' && std::string(refused).find_first_not_of(' ') != std::string::npos)
        EXPECT_EQ(std::string(error.what()).find(refused), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace qel
