// The hidden debug page over a large request log, on one core and on all
// of them (the process held to the first N cores, every thread of it):
// - the open: from the push to the newest entries on screen, with the
//   resident memory it takes above the process just before it, at its
//   peak and once the page stands; over a log of the last hour, and over
//   one whose older quarter is past the 72 hours, which the open prunes
//   and writes anew;
// - the filter: from the typed text to the matches listed;
// - "Скопировать все": how long the copy takes, and the longest wait from
//   an input to the frame that shows it meanwhile.
// Goals: the open and the filter within 2 s over 300 MB on all cores and
// over 100 MB on one core; a frame within 100 ms of every input while a
// copy of 100 MB is written. Each run's label says its goal and whether it
// was met.
//
// The log is the journal's own line format, a mix of backend requests with
// bodies and short tagged events. The file is read from the page cache, as
// a page opened on a running program finds it. The page's QML is compiled
// by an unmeasured opening first.
#include <benchmark/benchmark.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QThread>
#include <QTimer>

#include <malloc.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "app/core/messenger/app_messenger.h"
#include "app/core/v2ray/vantle_v2ray_method_channel.h"
#include "app/screens/debug_log/debug_log_format.h"
#include "app/screens/debug_log/debug_log_screen_state.h"
#include "app/services/debug_log/debug_log_entry.h"
#include "app/services/debug_log/iso_time.h"
#include "app/services/storage/storage_paths.h"
#include "app/shell/kit/motion_switch.h"
#include "app/shell/navigator/navigator.h"
#include "support/event_loop/run_until.h"
#include "support/scripted_engine/scripted_engine.h"
#include "support/temp_dir/temp_dir.h"
#include "support/view_harness/view_harness.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWaitLimitMs = 120000;
constexpr double kGoalMs = 2000;
constexpr double kFrameGoalMs = 100;
const QString kFilter = QStringLiteral("subscription");

// The kB count of a line of /proc/self/status.
double statusMiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) / 1024.0;
  return 0;
}

// Starts the peak resident size anew at the current size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Every thread of the process, those to come included (they take their
// maker's set), held to the first `cores` of the cores it started with;
// 0: all of them. Undone at the end of the scope.
class CoreLimit {
 public:
  explicit CoreLimit(int cores) {
    sched_getaffinity(0, sizeof all_, &all_);
    cpu_set_t limited;
    CPU_ZERO(&limited);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && (cores == 0 || taken < cores); ++cpu) {
      if (!CPU_ISSET(cpu, &all_)) continue;
      CPU_SET(cpu, &limited);
      ++taken;
    }
    applyToAll(limited);
  }
  ~CoreLimit() { applyToAll(all_); }

 private:
  static void applyToAll(const cpu_set_t& set) {
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) sched_setaffinity(task.toInt(), sizeof set, &set);
  }
  cpu_set_t all_;
};

// What the page should show for a log written.
struct WrittenLog {
  QString path;
  size_t entries = 0;  // those of the last 72 hours
  size_t matching = 0;  // of those, the ones the filter keeps
  QString newestPath;
};

// Lines of the journal's format, oldest first, a millisecond apart and
// ending now, until the file holds `bytes`; the first `oldPercent` % of
// them are stamped before the 72 hours.
WrittenLog writeLog(const QString& path, qint64 bytes, int oldPercent) {
  std::mt19937 random(7);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto text = [&](int length) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789\":{},[] ";
    std::string out;
    for (int i = 0; i < length; ++i) out += letters[pick(sizeof letters - 1)];
    return out;
  };
  static const char* const paths[] = {"profile", "connection/regions", "subscription", "servers/status",
                                      "notifications", "payments/check", "logs/upload"};
  static const char* const tags[] = {"WIN_CONNECT", "STATUS", "SWITCH", "VERIFY", "PING", "PROBE", "MIRROR"};

  std::vector<std::string> lines;
  std::vector<bool> matches;
  const std::string filter = kFilter.toStdString();
  qint64 written = 0;
  while (written < bytes) {
    DebugLogEntry entry;
    if (pick(10) < 6) {
      entry.method = pick(10) < 7 ? "GET" : "POST";
      entry.url = std::string("https://api.qel.example/api/v1/") + paths[pick(7)] + "?attempt=" + std::to_string(pick(4));
      static const int statuses[] = {200, 200, 200, 201, 304, 404, 500};
      entry.status = statuses[pick(7)];
      entry.dur = 20 + pick(900);
      if (entry.method == "POST") entry.req = "{" + text(80 + pick(220)) + "}";
      entry.res = "{" + text(50 + pick(450)) + "}";
      if (pick(10) < 3) entry.res = entry.res->substr(0, 500) + "… [truncated]";
      if (*entry.status >= 500) entry.err = "HTTP " + std::to_string(*entry.status);
    } else {
      entry.method = tags[pick(7)];
      entry.url = "step=" + text(20 + pick(60));
      if (pick(2)) entry.res = text(20 + pick(100));
      if (pick(10) == 0) entry.err = "timeout after " + std::to_string(pick(5000)) + " ms";
    }
    // The generated texts are lower case already.
    matches.push_back(entry.url.find(filter) != std::string::npos || (entry.err && entry.err->find(filter) != std::string::npos));
    lines.push_back(entry.toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    written += static_cast<qint64>(lines.back().size()) + 1;
  }

  WrittenLog log;
  log.path = path;
  const size_t old = lines.size() * static_cast<size_t>(oldPercent) / 100;
  const TimePoint now = std::chrono::time_point_cast<TimePoint::duration>(std::chrono::system_clock::now());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write the log");
  for (size_t i = 0; i < lines.size(); ++i) {
    // The stamp takes the place of the empty one the line was dumped with.
    static const std::string unstamped = "{\"ts\":\"\",";
    const TimePoint stamp = now - std::chrono::milliseconds(lines.size() - i) - (i < old ? 73h : 0h);
    std::string line = "{\"ts\":\"" + formatIsoLocal(stamp) + "\"," + lines[i].substr(unstamped.size()) + "\n";
    file.write(line.data(), static_cast<qint64>(line.size()));
    if (i >= old) {
      ++log.entries;
      log.matching += matches[i];
    }
    if (i + 1 == lines.size()) {
      auto newest = DebugLogEntry::fromJson(nlohmann::json::parse(line));
      log.newestPath = debug_log_format::displayPath(newest->url);
    }
  }
  return log;
}

QCoro::Task<void> noReconnect() { co_return; }

// Sleeps in the event loop until `done` holds, looking again at every event
// and every 20 ms; false after `limitMs`.
bool waitFor(const std::function<bool()>& done, int limitMs = kWaitLimitMs) {
  QTimer beat;
  beat.start(20);
  QDeadlineTimer deadline(limitMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

QString countText(size_t entries) { return QString::number(entries) + QStringLiteral(" запросов за 3 дня"); }

// The route host in an offscreen window with the page's route, as the
// menu opens it.
class Page {
 public:
  Page() {
    static auto* engine = new testing::ScriptedEngine();
    app_messenger::install(engine->app().raw());
    VantleV2rayPlatform::setInstance(std::make_shared<MethodChannelVantleV2ray>(engine->app()));
    storage_paths::setRoot(QString::fromStdString(root_.path().string()));
    MotionSwitch::instance().setAnimationsEnabled(false);
    harness_.load(QStringLiteral("shell/navigator/RouteHost.qml"),
                  {{QStringLiteral("navigator"), QVariant::fromValue(navigator_.get())}});
    navigator_->push(RouteSpec::page(QStringLiteral("/main"), testing::basePageUrl()));
    addDebugLogRoute(navigator_->table(), *navigator_);
    harness_.settle();
  }

  QString logPath() const { return storage_paths::documentsFolder() + QStringLiteral("/debug_logs.jsonl"); }
  // A log of the size and part of old entries asked for, written once and
  // put in the journal's place for every run.
  const WrittenLog& logOf(qint64 megabytes, int oldPercent) {
    const auto key = std::make_pair(megabytes, oldPercent);
    auto found = written_.find(key);
    if (found == written_.end()) {
      const QString path = QString::fromStdString(root_.path().string()) +
                           QStringLiteral("/log-%1-%2.jsonl").arg(megabytes).arg(oldPercent);
      found = written_.emplace(key, writeLog(path, megabytes * 1000 * 1000, oldPercent)).first;
    }
    return found->second;
  }
  void putInPlace(const WrittenLog& log) {
    QFile::remove(logPath());
    if (!QFile::copy(log.path, logPath())) throw std::runtime_error("cannot put the log in place");
  }

  DebugLogScreenState* state() const {
    const Route* shown = navigator_->route(route_);
    return shown ? qobject_cast<DebugLogScreenState*>(shown->model()) : nullptr;
  }
  testing::ViewHarness& harness() { return harness_; }

  // Pushes the page and turns the loop until its list shows the newest
  // entry; false when it did not come to show `log`.
  bool open(const WrittenLog& log) {
    const MenuRouteArguments arguments{nullptr, &noReconnect};
    route_ = navigator_->push(
        navigator_->table().build(QString::fromLatin1(kDebugLogRoute), QVariant::fromValue(arguments)));
    return waitFor([&] {
      const DebugLogScreenState* shown = state();
      if (!shown || shown->httpLoading()) return false;
      harness_.settle();
      if (!harness_.has(QStringLiteral("httpCount")) || harness_.text(QStringLiteral("httpCount")) != countText(log.entries))
        return false;
      return log.entries == 0 ? harness_.visible(QStringLiteral("httpEmpty"))
                              : harness_.has(QStringLiteral("httpPath0")) &&
                                    harness_.text(QStringLiteral("httpPath0")) == log.newestPath;
    });
  }

  // Sets the filter as typing does and turns the loop until the list
  // shows `count` entries.
  bool filter(const QString& text, size_t count) {
    state()->setHttpFilter(text);
    return waitFor([&] {
      harness_.settle();
      return harness_.text(QStringLiteral("httpCount")) == countText(count);
    });
  }

  void close() {
    navigator_->remove(route_);
    harness_.settle();
    testing::Settle();
  }

 private:
  // Before the window.
  struct Application {
    Application() {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      testing::EnsureApplication<QGuiApplication>();
    }
  } application_;
  testing::TempDir root_;
  std::unique_ptr<Navigator> navigator_ = std::make_unique<Navigator>();
  testing::ViewHarness harness_{QStringLiteral("bench_debug_log_page")};
  RouteId route_ = 0;
  std::map<std::pair<qint64, int>, WrittenLog> written_;
};

Page& page() {
  static Page* shared = [] {
    auto* made = new Page();
    QFile(made->logPath()).remove();
    const WrittenLog& empty = made->logOf(0, 0);
    made->putInPlace(empty);
    if (!made->open(empty)) throw std::runtime_error("the page did not open");
    made->close();
    return made;
  }();
  return *shared;
}

// The label of a timed run: its goal, if it has one, and the verdict on
// the mean time.
void judge(benchmark::State& state, double meanMs, qint64 megabytes, int cores) {
  const bool hasGoal = cores == 0 ? megabytes <= 300 : megabytes <= 100;
  if (!hasGoal) {
    state.SetLabel("no goal");
    return;
  }
  state.SetLabel(std::string(meanMs <= kGoalMs ? "met" : "missed") + " (goal 2000 ms)");
}

void countCores(benchmark::State& state) { state.counters["cores"] = QThread::idealThreadCount(); }

// Args: log size in MB, cores (0: all), percent of entries older than the
// 72 hours.
void BM_OpenTheDebugPage(benchmark::State& state) {
  Page& shown = page();
  const qint64 megabytes = state.range(0);
  const int cores = static_cast<int>(state.range(1));
  const WrittenLog& log = shown.logOf(megabytes, static_cast<int>(state.range(2)));
  const CoreLimit limit(cores);
  countCores(state);
  double peak = 0;
  double resident = 0;
  double totalMs = 0;
  for (auto _ : state) {
    shown.putInPlace(log);
    const qint64 before = QFile(shown.logPath()).size();
    testing::Settle();
    malloc_trim(0);
    const double residentBefore = statusMiB("VmRSS:");
    resetPeak();
    const auto start = Clock::now();
    const bool opened = shown.open(log);
    const std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count());
    totalMs += took.count() * 1000;
    peak = std::max(peak, statusMiB("VmHWM:") - residentBefore);
    resident = std::max(resident, statusMiB("VmRSS:") - residentBefore);
    shown.close();
    if (!opened) {
      state.SkipWithError("the page did not come to show the log's newest entries");
      return;
    }
    // The pruning road writes the file anew without the old entries.
    const qint64 after = QFile(shown.logPath()).size();
    if ((state.range(2) > 0) != (after < before)) {
      state.SkipWithError("the open did not prune the log as its old entries ask");
      return;
    }
  }
  state.counters["entries"] = static_cast<double>(log.entries);
  state.counters["peak_above_MiB"] = peak;
  state.counters["resident_above_MiB"] = resident;
  judge(state, totalMs / static_cast<double>(state.iterations()), megabytes, cores);
}
BENCHMARK(BM_OpenTheDebugPage)
    ->ArgNames({"log_MB", "cores", "old_pct"})
    ->Args({0, 0, 0})
    ->Args({100, 1, 0})
    ->Args({100, 0, 0})
    ->Args({300, 1, 0})
    ->Args({300, 0, 0})
    ->Args({100, 1, 25})
    ->Args({100, 0, 25})
    ->Args({300, 1, 25})
    ->Args({300, 0, 25})
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Args: log size in MB, cores (0: all).
void BM_FilterTheDebugPage(benchmark::State& state) {
  Page& shown = page();
  const qint64 megabytes = state.range(0);
  const int cores = static_cast<int>(state.range(1));
  const WrittenLog& log = shown.logOf(megabytes, 0);
  shown.putInPlace(log);
  const CoreLimit limit(cores);
  countCores(state);
  if (!shown.open(log)) {
    state.SkipWithError("the page did not open");
    return;
  }
  double totalMs = 0;
  for (auto _ : state) {
    testing::Settle();
    const auto start = Clock::now();
    const bool filtered = shown.filter(kFilter, log.matching);
    const std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count());
    totalMs += took.count() * 1000;
    if (!filtered || !shown.filter(QString(), log.entries)) {
      state.SkipWithError("the filter did not come to list its matches");
      break;
    }
  }
  shown.close();
  state.counters["matching"] = static_cast<double>(log.matching);
  judge(state, totalMs / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)), megabytes,
        cores);
}
BENCHMARK(BM_FilterTheDebugPage)
    ->ArgNames({"log_MB", "cores"})
    ->Args({100, 1})
    ->Args({100, 0})
    ->Args({300, 1})
    ->Args({300, 0})
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// While the copy is written, a thread of its own sends an input every
// 30 ms: a queued event on the UI thread that scrolls the list by a few
// pixels, as a wheel does. The wait of an input is from its sending to the
// first frame drawn after it was handled.
void BM_CopyAllOfTheDebugPage(benchmark::State& state) {
  Page& shown = page();
  const qint64 megabytes = state.range(0);
  const WrittenLog& log = shown.logOf(megabytes, 0);
  shown.putInPlace(log);
  const CoreLimit limit(static_cast<int>(state.range(1)));
  countCores(state);
  if (!shown.open(log)) {
    state.SkipWithError("the page did not open");
    return;
  }
  QQuickItem* list = shown.harness().item(QStringLiteral("httpList"));
  QQuickWindow& window = shown.harness().window();
  double longestWaitMs = 0;
  size_t inputs = 0;
  for (auto _ : state) {
    testing::Settle();
    std::atomic<bool> copying = true;
    // Set on the UI thread once the input in flight is handled: when it
    // was sent.
    std::optional<Clock::time_point> sent;
    std::atomic<bool> answered = true;
    const QMetaObject::Connection frames = QObject::connect(&window, &QQuickWindow::frameSwapped, list, [&] {
      if (!sent) return;
      longestWaitMs = std::max(longestWaitMs, std::chrono::duration<double, std::milli>(Clock::now() - *sent).count());
      sent.reset();
      answered = true;
    });
    std::thread inputSender([&] {
      while (copying) {
        std::this_thread::sleep_for(30ms);
        if (!answered) continue;  // one input in flight at a time
        answered = false;
        const Clock::time_point at = Clock::now();
        QMetaObject::invokeMethod(
            list,
            [&, at] {
              sent = at;
              list->setProperty("contentY", list->property("contentY").toReal() > 0 ? 0 : 40);
              ++inputs;
            },
            Qt::QueuedConnection);
      }
    });
    const auto start = Clock::now();
    shown.state()->select(QStringLiteral("copy"));
    const bool copied = waitFor([&] { return !shown.state()->httpCopying(); });
    const std::chrono::duration<double> took = Clock::now() - start;
    copying = false;
    inputSender.join();
    testing::Settle();
    QObject::disconnect(frames);
    // An input still waiting for its frame when the copy ended counts from
    // its sending to now.
    if (sent) longestWaitMs = std::max(longestWaitMs, std::chrono::duration<double, std::milli>(Clock::now() - *sent).count());
    state.SetIterationTime(took.count());
    // One block a line apart per entry; the generated texts hold no empty line.
    if (!copied || QGuiApplication::clipboard()->text().count(QStringLiteral("\n\n")) !=
                       static_cast<qsizetype>(log.entries)) {
      state.SkipWithError("the copy did not come to hold every entry");
      break;
    }
  }
  shown.close();
  state.counters["inputs"] = static_cast<double>(inputs);
  state.counters["longest_input_to_frame_ms"] = longestWaitMs;
  state.SetLabel(std::string(longestWaitMs <= kFrameGoalMs && inputs > 0 ? "met" : "missed") +
                 " (goal: a frame within 100 ms of every input)");
}
BENCHMARK(BM_CopyAllOfTheDebugPage)
    ->ArgNames({"log_MB", "cores"})
    ->Args({100, 1})
    ->Args({100, 0})
    ->Iterations(2)
    ->MeasureProcessCPUTime()
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qel

int main(int argc, char** argv) {
  std::printf("cores: %d\n", QThread::idealThreadCount());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
