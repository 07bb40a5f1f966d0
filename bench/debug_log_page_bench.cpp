// The hidden debug page opened over a request log of 100 MB, beside the
// same page over an empty log: the time from the push to the newest
// entries on screen, and the resident memory the opening takes above the
// process just before it, at its peak and once the page stands. Goal: the
// 100 MB log opens within 2 s and within 60 MiB above the empty one.
//
// The log is the journal's own line format, a mix of backend requests
// with bodies and short tagged events, all of the last hour. The file is
// read from the page cache, as a page opened on a running program finds
// it. The page's QML is compiled by an unmeasured opening first.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>

#include <malloc.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>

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

constexpr int kOpenLimitMs = 60000;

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

// What the page should show for the log written.
struct WrittenLog {
  size_t entries = 0;
  QString newestPath;
};

// Lines of the journal's format, oldest first, a millisecond apart and
// ending now, until the file holds `bytes`.
WrittenLog writeLog(const QString& path, qint64 bytes) {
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
    lines.push_back(entry.toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    written += static_cast<qint64>(lines.back().size()) + 1;
  }

  WrittenLog log;
  log.entries = lines.size();
  const TimePoint now = std::chrono::time_point_cast<TimePoint::duration>(std::chrono::system_clock::now());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write the log");
  for (size_t i = 0; i < lines.size(); ++i) {
    // The stamp takes the place of the empty one the line was dumped with.
    static const std::string unstamped = "{\"ts\":\"\",";
    const TimePoint stamp = now - std::chrono::milliseconds(lines.size() - i);
    std::string line = "{\"ts\":\"" + formatIsoLocal(stamp) + "\"," + lines[i].substr(unstamped.size()) + "\n";
    file.write(line.data(), static_cast<qint64>(line.size()));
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
bool waitFor(const std::function<bool()>& done, int limitMs) {
  QTimer beat;
  beat.start(20);
  QDeadlineTimer deadline(limitMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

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

  // Pushes the page and turns the loop until its list shows the newest
  // entry; false when it did not come to show `log`.
  bool open(const WrittenLog& log) {
    const MenuRouteArguments arguments{nullptr, &noReconnect};
    route_ = navigator_->push(
        navigator_->table().build(QString::fromLatin1(kDebugLogRoute), QVariant::fromValue(arguments)));
    const QString count = QString::number(log.entries) + QStringLiteral(" запросов за 3 дня");
    const bool shown = waitFor(
        [&] {
          const Route* shown = navigator_->route(route_);
          const auto* state = shown ? qobject_cast<DebugLogScreenState*>(shown->model()) : nullptr;
          if (!state || state->httpLoading()) return false;
          harness_.settle();
          if (!harness_.has(QStringLiteral("httpCount")) || harness_.text(QStringLiteral("httpCount")) != count)
            return false;
          return log.entries == 0 ? harness_.visible(QStringLiteral("httpEmpty"))
                                  : harness_.has(QStringLiteral("httpPath0")) &&
                                        harness_.text(QStringLiteral("httpPath0")) == log.newestPath;
        },
        kOpenLimitMs);
    return shown;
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
};

Page& page() {
  static Page* shared = [] {
    auto* made = new Page();
    QFile(made->logPath()).remove();
    if (!made->open(writeLog(made->logPath(), 0))) throw std::runtime_error("the page did not open");
    made->close();
    return made;
  }();
  return *shared;
}

void BM_OpenTheDebugPage(benchmark::State& state) {
  Page& shown = page();
  const WrittenLog log = writeLog(shown.logPath(), state.range(0) * 1000 * 1000);
  double peak = 0;
  double resident = 0;
  for (auto _ : state) {
    testing::Settle();
    malloc_trim(0);
    const double before = statusMiB("VmRSS:");
    resetPeak();
    const auto start = std::chrono::steady_clock::now();
    const bool opened = shown.open(log);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    peak = std::max(peak, statusMiB("VmHWM:") - before);
    resident = std::max(resident, statusMiB("VmRSS:") - before);
    shown.close();
    if (!opened) {
      state.SkipWithError("the page did not come to show the log's newest entries");
      break;
    }
  }
  state.counters["entries"] = static_cast<double>(log.entries);
  state.counters["peak_above_MiB"] = peak;
  state.counters["resident_above_MiB"] = resident;
}
BENCHMARK(BM_OpenTheDebugPage)
    ->ArgName("log_MB")
    ->Arg(0)
    ->Arg(100)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qel

BENCHMARK_MAIN();
