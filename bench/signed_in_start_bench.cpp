// bench_signed_in_start: the program's signed-in start, from its launch to
// the main screen with the subscription loaded, with 2,000 stored sessions
// (the most the statistics keep) against none, the two in turn start by
// start, each from the same folders, on the offscreen platform against the
// local backend in a stand-in world (root). Goal: the start with the
// history within 5 % of the start without. Also the preferences file's
// rewrites over each start and its end by SIGTERM (goal: at most one).
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/services/auth/auth_service.h"
#include "app/services/storage/preferences.h"
#include "app/services/storage/secret_store.h"
#include "bench/stand_in_world.h"
#include "support/event_loop/run_until.h"
#include "support/file_rewrites/file_rewrites.h"
#include "support/temp_dir/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Ten measured rounds per history; the reported figure is the median of each, so with this even
// count it is the mean of the fifth and sixth fastest starts.
constexpr int kRounds = 10;
// The larger history, compared against none; storedHistory must count exactly this many sessions
// in the copied preferences both before and after every start.
constexpr int kSessions = 2000;
// One minute bounds every wait: the backend writing its URL, the main screen's line appearing, and
// the program ending after SIGTERM.
constexpr int kLimitMs = 60000;
// A start counts as loaded once the program's merged output contains this text; the clock is read
// when a poll first finds it.
constexpr char kMainScreenLoaded[] = "[MAIN] Subscription data:";
// The same key writes the history into the pristine preferences and reads it back in
// storedHistory.
constexpr char kSessionsKey[] = "qel.stats.sessions.v1";

// The stored history: a session an hour, each with traffic and a server, as
// the statistics write it.
std::string storedSessions(int count) {
  // An empty count gives just "[]".
  std::string text = "[";
  const int64_t first = 1'700'000'000'000;
  for (int i = 0; i < count; ++i) {
    // Sessions lie an hour apart, each lasting half an hour: session 0 runs 1'700'000'000'000 to
    // 1'700'001'800'000, session 1 starts at 1'700'003'600'000.
    const int64_t start = first + int64_t(i) * 3'600'000;
    if (i > 0) text += ',';
    // Each entry holds the "s" key exactly once, and "sv" does not match that quoted pattern,
    // which is what lets storedHistory count sessions by it.
    text += "{\"s\":" + std::to_string(start) + ",\"e\":" + std::to_string(start + 1'800'000) +
            ",\"b\":123456789,\"u\":23456789,\"d\":100000000,\"sv\":\"Нидерланды\"}";
  }
  return text + "]";
}

// One start's result: milliseconds to the loaded line or to giving up, the preferences rewrites
// seen, and an error that stays empty on success.
struct Start {
  double ms = 0;
  int rewrites = 0;
  std::string error;
};

// The local backend, and for each history a pristine set of folders that
// every start copies afresh: its settings (the history among them) and its
// tokens; the caches stay, so every start after the first finds them warm.
class World {
 public:
  // Starts the backend, waits for it to write its URL into the ready file, then builds the folders
  // for both histories.
  World() {
    const fs::path world = std::getenv("QEL_STAND_IN_WORLD");
    const fs::path ready = temp_.path() / "backend-url";
    backend_.setProcessChannelMode(QProcess::MergedChannels);
    backend_.setStandardOutputFile(QString::fromStdString((temp_.path() / "backend.log").string()));
    backend_.setProcessEnvironment(environment(temp_.path() / "backend"));
    backend_.start(QEL_BENCH_LOCAL_BACKEND, {"--outside", QString::fromStdString((world / "tls/outside.pem").string()),
                                             QString::fromStdString((world / "tls/outside.key").string()),
                                             QString::fromStdString(ready.string())});
    // The wait's result is unused; an unstarted backend shows up as an empty URL below.
    qel::testing::RunUntil([&] { return fs::exists(ready) && fs::file_size(ready) > 0; }, kLimitMs);
    std::ifstream(ready) >> url_;
    // The benchmark checks error() and skips rather than starting the program without a backend.
    if (url_.empty()) error_ = "the local backend did not start";
    for (int sessions : {0, kSessions}) pristine(sessions);
  }
  ~World() {
    backend_.terminate();
    backend_.waitForFinished();
  }

  const std::string& error() const { return error_; }

  Start start(int sessions) {
    const fs::path home = temp_.path() / ("home-" + std::to_string(sessions));
    // Only config and data are replaced, so the cache and registry folders under the same home
    // carry over between starts.
    for (const char* sub : {"config", "data"}) {
      fs::remove_all(home / sub);
      fs::copy(temp_.path() / ("pristine-" + std::to_string(sessions)) / sub, home / sub,
               fs::copy_options::recursive);
    }
    const fs::path preferences = home / "config/qel/preferences.ini";
    Start start;
    // Guards against a bad copy, so a history start never runs without its 2,000 sessions.
    if (storedHistory(preferences) != sessions) {
      start.error = "the folders do not hold the history they name";
      return start;
    }
    // Watching begins before launch and is read only after the program has ended, so rewrites
    // during both start and shutdown are counted.
    qel::testing::FileRewrites rewrites(preferences);
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setProcessEnvironment(environment(home));
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    program.start(QString::fromStdString((fs::path(QEL_BENCH_BUILD_DIR) / "qel").string()), {});
    const bool loaded = qel::testing::RunUntil(
        [&] {
          // Output is drained on every poll, so a program that exits early still has all its text
          // collected.
          output += program.readAll();
          return output.contains(kMainScreenLoaded) || program.state() == QProcess::NotRunning;
        },
        kLimitMs) &&
                        output.contains(kMainScreenLoaded);
    start.ms = double(clock.nsecsElapsed()) / 1e6;
    // Only a still-running program gets SIGTERM, so the shutdown path's rewrites and exit code are
    // part of every start.
    if (program.state() == QProcess::Running) kill(pid_t(program.processId()), SIGTERM);
    // After a minute it is killed; the second wait reaps it either way.
    if (!program.waitForFinished(kLimitMs)) program.kill();
    program.waitForFinished();
    start.rewrites = rewrites.count();
    // Checks run in order and the first failure names the error, so a start that never loaded is
    // not also blamed for its exit.
    if (!loaded)
      start.error = "the main screen did not load";
    else if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
      start.error = "the program did not end with 0 on SIGTERM";
    else if (storedHistory(preferences) != sessions)
      start.error = "the start lost or changed the history";
    // The program's output goes to stderr only on failure.
    if (!start.error.empty()) std::fprintf(stderr, "%s\n", output.constData());
    return start;
  }

 private:
  // Points HOME and the XDG, cache and registry folders at the given home, with the offscreen
  // platform and the backend's URL.
  QProcessEnvironment environment(const fs::path& home) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", QString::fromStdString(home.string()));
    for (const auto& [key, sub] : std::map<QString, const char*>{{"XDG_CONFIG_HOME", "config"},
                                                                 {"XDG_DATA_HOME", "data"},
                                                                 {"XDG_CACHE_HOME", "cache"},
                                                                 {"QEL_REGISTRY_ROOT", "registry"}})
      environment.insert(key, QString::fromStdString((home / sub).string()));
    // No session bus: the tokens come from the owner-only file.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qel-bench-bus");
    environment.insert("QEL_RESOLVED_BUS", QEL_BENCH_RESOLVED_BUS);
    environment.insert("QEL_BACKEND_URL", QString::fromStdString(url_));
    return environment;
  }

  // Folders are made owner-only; pristine holds config and data to copy, while cache, registry and
  // Documents go straight into the home they stay in.
  void pristine(int sessions) {
    const fs::path folder = temp_.path() / ("pristine-" + std::to_string(sessions));
    const fs::path home = temp_.path() / ("home-" + std::to_string(sessions));
    for (const fs::path& made : {folder / "config/qel", folder / "data/qel", home / "cache", home / "registry",
                                 home / "Documents"}) {
      fs::create_directories(made);
      fs::permissions(made, fs::perms::owner_all);
    }
    // With no sessions the preferences file is not written, which storedHistory reads as zero.
    if (sessions > 0) {
      qel::Preferences(QString::fromStdString((folder / "config/qel/preferences.ini").string()))
          .setString(kSessionsKey, storedSessions(sessions));
    }
    qel::SecretStore tokens(QStringLiteral("qel"), QString::fromStdString((folder / "data/qel").string()));
    // Awaiting each write puts both tokens on disk before any start copies the folder.
    qel::testing::Await(tokens.write(qel::AuthService::kAccessToken, "access-mail"));
    qel::testing::Await(tokens.write(qel::AuthService::kRefreshToken, "refresh-mail"));
  }

  // The sessions the file holds, by counting their starts.
  static int storedHistory(const fs::path& preferences) {
    // A missing file or key both count as no sessions.
    if (!fs::exists(preferences)) return 0;
    const std::optional<std::string> stored =
        qel::Preferences(QString::fromStdString(preferences.string())).getString(kSessionsKey);
    if (!stored) return 0;
    int count = 0;
    // Searching again from one past each hit counts every occurrence; "[{\"s\":1},{\"s\":2}]"
    // gives 2.
    for (size_t at = stored->find("\"s\":"); at != std::string::npos; at = stored->find("\"s\":", at + 1)) ++count;
    return count;
  }

  qel::testing::TempDir temp_;
  QProcess backend_;
  std::string url_;
  std::string error_;
};

// Sorts its own copy and expects at least one value; {3,1,4,2} sorts to 1,2,3,4 and gives (2+3)/2
// = 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void BM_SignedInStartWithHistory(benchmark::State& state) {
  World world;
  if (!world.error().empty()) return state.SkipWithError(world.error().c_str());
  std::map<int, std::vector<double>> times;
  int mostRewrites = 0;
  // Iterations(1) makes this body run once; the timing comes from the clock inside start, not from
  // the benchmark's own measurement.
  for (auto _ : state) {
    // One unmeasured start of each first, so both find their caches warm.
    for (int round = -1; round < kRounds; ++round) {
      // The two histories alternate start by start, so any slow drift of the machine falls on both
      // alike.
      for (int sessions : {0, kSessions}) {
        const Start start = world.start(sessions);
        // Any failed start, warm-up included, ends the benchmark with its error.
        if (!start.error.empty()) return state.SkipWithError(start.error.c_str());
        mostRewrites = std::max(mostRewrites, start.rewrites);
        if (round >= 0) times[sessions].push_back(start.ms);
      }
    }
  }
  const double none = median(times[0]);
  const double full = median(times[kSessions]);
  // For example 1050 ms against 1000 ms gives 1.05, which still meets the goal.
  const double ratio = full / none;
  state.counters["none_ms"] = none;
  state.counters["history_ms"] = full;
  state.counters["ratio"] = ratio;
  // Rewrites are the worst over every start, the unmeasured ones included.
  state.counters["rewrites"] = mostRewrites;
  std::printf("signed-in start to the main screen, median of %d: %.0f ms with %d stored sessions, %.0f ms with none: "
              "ratio %.3f (goal: at most 1.05: %s)\n",
              kRounds, full, kSessions, none, ratio, ratio <= 1.05 ? "met" : "missed");
  std::printf("preferences rewrites over a start and its end, at most: %d (goal: at most 1: %s)\n", mostRewrites,
              mostRewrites <= 1 ? "met" : "missed");
}
BENCHMARK(BM_SignedInStartWithHistory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  int exitCode = 0;
  // When this returns false, main ends at once with the exit code it set, before Qt or the
  // benchmark library start.
  if (!qel::bench::inStandInWorld(QEL_BENCH_STAND_IN_WORLD, argv, &exitCode)) return exitCode;
  // The application object exists before any World starts its processes and waits on them.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
