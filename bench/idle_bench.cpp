// The program beside a minimal Qt Quick window (one Text), both started in
// the same run on the same Xvfb display, inside the stand-in world of a
// local run (tools/stand-in-world.sh: the local backend, its outside world
// and the runtime stand-in are the program's only peers; nothing reaches a
// public address). Every verdict compares the two on the same renderer, once
// on Qt Quick's software renderer (the program's own choice on this display,
// the minimal window told so) and once on OpenGL (both told so), each checked
// in its log to have drawn with it; the program on the software renderer
// beside the minimal window on OpenGL, Qt's default, is printed for
// information only. The minimal window lies beside the program's window,
// never under it, where a display without a window manager would leave it
// unexposed:
//   start:  exec until the frame that completes the first screen (the last
//           frame before the window goes quiet), signed out, so the welcome
//           page; starts alternate between the two. Cold: each start a first
//           one, with new, empty folders (settings, data, caches); warm:
//           each start after an unmeasured one along the same road, so it
//           finds its shaders compiled and kept, as every start of a
//           person's but the first does. Goal: the program within 1.5 x the
//           minimal window (median), cold and warm, on each renderer.
//   idle:   CPU (share of one core), resident memory and frames of each,
//           sampled for 30 s with the window shown and nothing changing, all
//           warm: the welcome page; signed in to the local backend's demo
//           account and disconnected; connected through the runtime
//           stand-in, which lives as long as the run and moves traffic both
//           ways as in a local run (the press on the orb to its first
//           connected frame, and where that time goes, from the program's
//           own debug log); connected with the menu open; the signed-in
//           road once on each renderer, a window of each anew. Goal: at most
//           0.5 % of one core and 40 MiB above the minimal window, and no
//           frame while connected but those of a new ping figure. A connected sample counts only if the
//           tunnel was up at its start and at its end with no disconnect in
//           between (the program's log) and traffic moved through it;
//           otherwise the benchmark fails.
//   memory over connects: the program alone, 200 connect/disconnect cycles
//           through the orb, its resident memory every 20 cycles. Goal:
//           after the 200th within 2 MiB of that after the 20th.
// Frames are counted from Qt's own render-loop log. Needs root (namespace,
// tunnel device), Xvfb and openssl.
#include <fcntl.h>
#include <net/if.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/services/auth/auth_service.h"
#include "app/services/storage/secret_store.h"
#include "bench/stand_in_world.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;
using namespace std::chrono_literals;

constexpr auto kSample = 30s;
// A window that has drawn nothing for this long has settled.
constexpr auto kQuiet = 2s;
constexpr int kStarts = 5;
// The runtime stand-in's own start: its adapter comes up this long after
// its exec.
constexpr char kStandInAdapterMs[] = "300";
// As in a local run: a datagram each way every 100 ms, for the whole run.
constexpr char kStandInTrafficMs[] = "100";
constexpr char kStandInLifetimeMs[] = "0";
// The program's console line of a session's end.
constexpr char kDisconnectedLine[] = "application.disconnected";
using Env = std::map<std::string, std::string>;

// A renderer both windows of a comparison draw with: what the environment
// of each adds, and whether its frames are the software render loop's.
struct Renderer {
  const char* name;
  std::string tag;  // of counters and log files
  Env program;
  Env minimal;
  bool software;
};
// The program chooses the software renderer by itself on a display without
// direct rendering; the minimal window is told.
const Renderer kSoftware{"the software renderer", "software", {}, {{"QT_QUICK_BACKEND", "software"}}, true};
const Renderer kOpenGl{"OpenGL", "opengl", {{"QSG_RHI_BACKEND", "opengl"}}, {{"QSG_RHI_BACKEND", "opengl"}}, false};
const Renderer* const kRenderers[] = {&kSoftware, &kOpenGl};
// The minimal window's place, right of the program's (at 10, 10, 472 wide).
constexpr char kMinimalX[] = "500";
constexpr char kMinimalY[] = "10";

// A benchmark that skips with an error fails the whole program.
std::atomic<bool> anyFailed{false};
void fail(benchmark::State& state, const char* why) {
  anyFailed = true;
  state.SkipWithError(why);
}

// The item of one line of Qt Quick's log of what a frame redraws
// ("QSGNode: Type(0x..., name="x", ...) Content"): its name, else its type,
// with what changed.
std::string redrawnItem(const std::string& line) {
  const size_t start = line.find("QSGNode: ") + 9;
  const size_t open = line.find('(', start);
  std::string item = line.substr(start, open - start);
  const size_t name = line.find("name=\"", open);
  if (name != std::string::npos) item = line.substr(name + 6, line.find('"', name + 6) - name - 6);
  const size_t changes = line.rfind(") ");
  return changes == std::string::npos ? item : item + " " + line.substr(changes + 2);
}

// A child process with its stderr read line by line; Qt's render loop logs
// one line per frame drawn.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv,
        const fs::path& log)
      : log_(log) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text(*entry);
      const auto equals = text.find('=');
      if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [key, value] : extraEnv) env[key] = value;
    std::vector<std::string> envText;
    for (const auto& [key, value] : env) envText.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    std::vector<std::string> argText = argv;
    for (auto& text : argText) args.push_back(text.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    started_ = Clock::now();
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    reader_ = std::thread([this, fd = pipeFds[0]] { read(fd); });
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    if (reader_.joinable()) reader_.join();
  }

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && kill(pid_, 0) == 0; }
  int frames() const { return frames_; }
  // Frames whose only changed items were the ping's figure and unit: a new
  // measurement shown (from Qt Quick's log of the items each frame redraws,
  // where that log is on).
  int pingFrames() const { return pingFrames_; }
  // What each frame but those of a new ping figure alone redrew, from the
  // `from`th of them on ("nothing marked" where the window was only asked
  // to draw).
  std::vector<std::string> otherRedrawsFrom(size_t from) const {
    std::lock_guard<std::mutex> lock(frameTimesLock_);
    return {otherRedraws_.begin() + static_cast<std::ptrdiff_t>(std::min(from, otherRedraws_.size())),
            otherRedraws_.end()};
  }
  size_t otherRedrawCount() const {
    std::lock_guard<std::mutex> lock(frameTimesLock_);
    return otherRedraws_.size();
  }
  // The first frame drawn after `moment`, if any.
  std::optional<Clock::time_point> firstFrameAfter(Clock::time_point moment) const {
    std::lock_guard<std::mutex> lock(frameTimesLock_);
    const auto found = std::upper_bound(frameTimes_.begin(), frameTimes_.end(), moment);
    if (found == frameTimes_.end()) return std::nullopt;
    return *found;
  }
  // Since exec, until the newest frame.
  Millis lastFrame() const { return Millis(lastFrameNs_.load() / 1e6); }
  // Waits until a frame has been drawn and then none for `kQuiet`.
  bool waitUntilQuiet(std::chrono::seconds limit = 60s) const {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (!running()) return false;
      const auto last = started_ + std::chrono::nanoseconds(lastFrameNs_.load());
      if (frames_ > 0 && Clock::now() - last >= kQuiet) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // The last lines of its own (frame lines left out), for a failure.
  void printTail(size_t count) const {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
      if (line.find("renderloop") == std::string::npos) lines.push_back(line);
    if (lines.empty()) std::fprintf(stderr, "  | (not a line of its own)\n");
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
      std::fprintf(stderr, "  | %s\n", lines[i].c_str());
  }
  bool saw(const std::string& text) const { return count(text) > 0; }
  // Waits, for at most `limit`, until a line of its own holds `text`.
  bool waitFor(const std::string& text, std::chrono::seconds limit = 60s) const {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end && running()) {
      if (saw(text)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return saw(text);
  }
  // Whether it drew, every frame by the render loop of `renderer`.
  bool drewWith(const Renderer& renderer) const {
    return frames_ > 0 && saw("with 'software' renderloop") == renderer.software;
  }
  // Its lines so far that hold `text`.
  int count(const std::string& text) const {
    std::ifstream in(log_);
    std::string line;
    int found = 0;
    while (std::getline(in, line))
      if (line.find(text) != std::string::npos) ++found;
    return found;
  }

 private:
  void read(int fd) {
    std::ofstream out(log_);
    std::string pending;
    // What the items redrawn since the last frame were.
    bool pingChanged = false, otherChanged = false;
    std::string redrawn;
    std::string lastOwnLine;  // the program's own newest console line
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
      pending.append(buffer, n);
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line.find("QSGNode:") != std::string::npos) {
          const bool ping = line.find("name=\"pingFigure\"") != std::string::npos ||
                            line.find("name=\"pingUnit\"") != std::string::npos ||
                            line.find("name=\"pingRow\"") != std::string::npos;
          (ping ? pingChanged : otherChanged) = true;
          if (!ping) redrawn += (redrawn.empty() ? "" : ", ") + redrawnItem(line);
        }
        // "frame rendered" of the threaded OpenGL loop, "Frame rendered"
        // of the software and basic ones.
        if (line.find("rame rendered") != std::string::npos) {
          if (pingChanged && !otherChanged) ++pingFrames_;
          const auto now = Clock::now();
          lastFrameNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(now - started_).count();
          ++frames_;
          std::lock_guard<std::mutex> lock(frameTimesLock_);
          frameTimes_.push_back(now);
          if (!pingChanged || otherChanged) {
            const long long gap =
                frameTimes_.size() < 2 ? -1
                                       : std::chrono::duration_cast<std::chrono::milliseconds>(
                                             now - frameTimes_[frameTimes_.size() - 2]).count();
            otherRedraws_.push_back((redrawn.empty() ? "nothing marked" : redrawn) + ", " + std::to_string(gap) +
                                    " ms after the frame before, after \"" + lastOwnLine + "\"");
          }
          pingChanged = otherChanged = false;
          redrawn.clear();
        }
        if (line.find("qt.") != 0) lastOwnLine = line;
        out << line << '\n';
        out.flush();
      }
    }
    close(fd);
  }

  fs::path log_;
  pid_t pid_ = -1;
  Clock::time_point started_;
  std::atomic<int> frames_{0};
  std::atomic<int> pingFrames_{0};
  std::atomic<long long> lastFrameNs_{0};
  mutable std::mutex frameTimesLock_;
  std::vector<Clock::time_point> frameTimes_;
  std::vector<std::string> otherRedraws_;
  std::thread reader_;
};

// CPU ticks (user + system) and resident memory of a process from /proc.
long long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) {
      stime = std::stoll(field);
      break;
    }
  }
  return utime + stime;
}

double residentMiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

struct Sample {
  double cpuPercent = 0;  // of one core
  double residentMiB = 0;  // mean over the samples
  int frames = 0;
  int pingFrames = 0;  // of those, the ping's new figure alone
  std::vector<std::string> otherRedraws;  // what each of the others redrew
};

// Both processes over the same 30 s, read once a second.
std::pair<Sample, Sample> sampleSideBySide(const Child& program, const Child& minimal) {
  const long tick = sysconf(_SC_CLK_TCK);
  const long long programStart = cpuTicks(program.pid());
  const long long minimalStart = cpuTicks(minimal.pid());
  const int programFrames = program.frames();
  const int programPingFrames = program.pingFrames();
  const int minimalFrames = minimal.frames();
  const size_t programOthers = program.otherRedrawCount();
  const auto start = Clock::now();
  double programMiB = 0, minimalMiB = 0;
  int reads = 0;
  while (Clock::now() - start < kSample) {
    std::this_thread::sleep_for(1s);
    programMiB += residentMiB(program.pid());
    minimalMiB += residentMiB(minimal.pid());
    ++reads;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto percent = [&](long long from, pid_t pid) {
    return 100.0 * static_cast<double>(cpuTicks(pid) - from) / static_cast<double>(tick) / seconds;
  };
  return {{percent(programStart, program.pid()), programMiB / reads, program.frames() - programFrames,
           program.pingFrames() - programPingFrames, program.otherRedrawsFrom(programOthers)},
          {percent(minimalStart, minimal.pid()), minimalMiB / reads, minimal.frames() - minimalFrames}};
}

// A point of a window of the given width and height.
struct Spot {
  int x;
  int y;
};
using Aim = Spot (*)(int width, int height);

// The big connect button, 77 pixels above the window's bottom edge.
Spot connectButton(int width, int height) { return Spot{width / 2, height - 77}; }

// A left click at a point of the top-level window titled `title`, sent to
// it through the X server.
bool clickWindow(const std::string& title, Aim aim) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);  // the Xvfb display of the session
  if (xcb_connection_has_error(connection)) return false;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
  bool clicked = false;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; tree != nullptr && i < xcb_query_tree_children_length(tree) && !clicked; ++i) {
    xcb_get_property_reply_t* name = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64), nullptr);
    const bool match = name != nullptr &&
                       std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                   xcb_get_property_value_length(name)) == title;
    free(name);
    if (!match) continue;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr);
    if (geometry == nullptr) continue;
    const Spot spot = aim(geometry->width, geometry->height);
    for (const uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
      xcb_button_press_event_t event{};
      event.response_type = type;
      event.detail = 1;
      event.time = XCB_CURRENT_TIME;
      event.root = screen->root;
      event.event = children[i];
      event.child = XCB_NONE;
      event.event_x = static_cast<int16_t>(spot.x);
      event.event_y = static_cast<int16_t>(spot.y);
      event.root_x = static_cast<int16_t>(geometry->x + event.event_x);
      event.root_y = static_cast<int16_t>(geometry->y + event.event_y);
      event.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
      event.same_screen = 1;
      xcb_send_event(connection, 0, children[i], XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
      xcb_flush(connection);
      std::this_thread::sleep_for(50ms);
    }
    free(geometry);
    clicked = true;
  }
  free(tree);
  xcb_disconnect(connection);
  return clicked;
}

// One installation folder with the runtime stand-in as qel-xray.exe, an Xvfb
// display, the local backend with its demo account signed in, and the
// program and the minimal window on the display, kept across benchmarks.
class Session {
 public:
  static Session& get() {
    static Session session;
    return session;
  }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // The program (signed in or out, each with folders of its own) on
  // `renderer`.
  std::unique_ptr<Child> program(bool signedIn, const Renderer& renderer, const std::string& log) {
    return programWith(with(signedIn ? signedInEnv_ : signedOutEnv_, renderer.program), log);
  }
  fs::path journal() const {
    return fs::path(signedInEnv_.at("HOME")) / "Documents" / "debug_logs.jsonl";
  }
  // The minimal window on `renderer`.
  std::unique_ptr<Child> minimal(const Renderer& renderer, const std::string& log) {
    return minimalWith(with(minimalEnv_, renderer.minimal), log);
  }
  // A first start of the program (signed out) or of the minimal window on
  // `renderer`, in new, empty folders named `name`.
  std::unique_ptr<Child> firstStart(bool program, const Renderer& renderer, const std::string& name) {
    const Env env = folders(name);
    return program ? programWith(with(env, renderer.program), name + ".log")
                   : minimalWith(with(env, renderer.minimal), name + ".log");
  }

 private:
  std::unique_ptr<Child> programWith(const Env& env, const std::string& log) {
    return std::make_unique<Child>(std::vector<std::string>{(install_ / "qel").string()}, env, temp_.path() / log);
  }
  static Env with(Env env, const Env& extra) {
    for (const auto& [key, value] : extra) env[key] = value;
    return env;
  }
  std::unique_ptr<Child> minimalWith(const Env& env, const std::string& log) {
    return std::make_unique<Child>(std::vector<std::string>{QEL_BENCH_MINIMAL_WINDOW, kMinimalX, kMinimalY}, env,
                                   temp_.path() / log);
  }

  Session() {
    const fs::path build = QEL_BENCH_BUILD_DIR;
    install_ = temp_.path() / "install";
    fs::create_directories(install_);
    for (const char* file : {"qel", "libtarnlib.so", "libuiengine.so"})
      fs::copy_file(build / file, install_ / file);
    fs::copy(build / "data", install_ / "data", fs::copy_options::recursive);
    fs::copy_file(QEL_BENCH_RUNTIME, install_ / "qel-xray.exe");
    fs::permissions(install_ / "qel-xray.exe", fs::perms(0755));

    // A display number nobody else holds, which Xvfb writes once it is
    // ready: X sockets are shared with every other run on the machine. No
    // reset when its last client goes: a start, alone on the display, would
    // otherwise first wait for the server to reset itself (its keymap
    // compiled anew) after the start before.
    const fs::path xvfbLog = temp_.path() / "xvfb.log";
    xvfb_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp",
                                                             "-noreset", "-screen", "0", "1280x1024x24"},
                                    std::map<std::string, std::string>{}, xvfbLog);
    std::string display;
    for (int i = 0; i < 200 && display.empty() && xvfb_->running(); ++i) {
      std::this_thread::sleep_for(50ms);
      std::ifstream in(xvfbLog);
      for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) display = ":" + line;
    }
    if (display.empty()) {
      error_ = "Xvfb did not start";
      return;
    }
    setenv("DISPLAY", display.c_str(), 1);
    baseEnv_ = {{"DISPLAY", display},
                {"QT_QPA_PLATFORM", "xcb"},
                {"QT_LOGGING_RULES", "qt.scenegraph.time.renderloop.debug=true"},
                // No session bus: tokens go to the owner-only file.
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qel-bench-bus"},
                {"QEL_RESOLVED_BUS", QEL_BENCH_RESOLVED_BUS},
                {"QEL_FAKE_XRAY_TUN_AFTER_MS", kStandInAdapterMs},
                {"QEL_FAKE_XRAY_TRAFFIC_MS", kStandInTrafficMs},
                {"QEL_FAKE_XRAY_LIFETIME_MS", kStandInLifetimeMs}};
    signedOutEnv_ = folders("signed-out");
    signedInEnv_ = folders("signed-in");
    // Which items each frame redraws, to tell a new ping figure from a
    // frame that shows nothing new.
    signedInEnv_["QT_LOGGING_RULES"] += ";qt.quick.dirty.debug=true";
    // Its own cache folder too, so the machine's shader cache does not
    // decide which of the two compiles its shaders.
    minimalEnv_ = folders("minimal");

    // The local backend stores its address in the signed-in folders'
    // settings; the demo account's tokens are stored as a sign-in would.
    const fs::path ready = temp_.path() / "backend-url";
    Env backendEnv = signedInEnv_;
    // It serves the world's outside too, with the world's certificate.
    const fs::path world = std::getenv("QEL_STAND_IN_WORLD");
    backend_ = std::make_unique<Child>(
        std::vector<std::string>{QEL_BENCH_LOCAL_BACKEND, "--outside", (world / "tls/outside.pem").string(),
                                 (world / "tls/outside.key").string(), ready.string()},
        backendEnv, temp_.path() / "backend.log");
    for (int i = 0; i < 200 && (!fs::exists(ready) || fs::file_size(ready) == 0); ++i)
      std::this_thread::sleep_for(50ms);
    if (!fs::exists(ready) || fs::file_size(ready) == 0) {
      error_ = "the local backend did not start";
      return;
    }
    std::string url;
    std::ifstream(ready) >> url;
    signedInEnv_["QEL_BACKEND_URL"] = url;
    const fs::path secrets = signedInEnv_["XDG_DATA_HOME"] + "/qel";
    fs::create_directories(secrets);
    fs::permissions(secrets, fs::perms::owner_all);
    qel::SecretStore tokens(QStringLiteral("qel"), QString::fromStdString(secrets.string()));
    qel::testing::Await(tokens.write(qel::AuthService::kAccessToken, "access-mail"));
    qel::testing::Await(tokens.write(qel::AuthService::kRefreshToken, "refresh-mail"));
  }

  Env folders(const std::string& name) {
    Env env = baseEnv_;
    for (const auto& [key, sub] : {std::pair{"HOME", "home"}, std::pair{"XDG_CONFIG_HOME", "config"},
                                   std::pair{"XDG_DATA_HOME", "data"},
                                   std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"QEL_REGISTRY_ROOT", "registry"}}) {
      const fs::path folder = temp_.path() / name / sub;
      fs::create_directories(folder);
      fs::permissions(folder, fs::perms::owner_all);
      env[key] = folder.string();
    }
    fs::create_directories(fs::path(env["HOME"]) / "Documents");
    return env;
  }

  qel::testing::TempDir temp_;
  fs::path install_;
  std::string error_;
  Env baseEnv_;
  Env signedOutEnv_;
  Env signedInEnv_;
  Env minimalEnv_;
  std::unique_ptr<Child> xvfb_;
  std::unique_ptr<Child> backend_;
};

// The program's own debug log (HOME/Documents/debug_logs.jsonl): one JSON
// object a line, stamped in local time, with the status changes ("STATUS",
// "CONNECTING -> CONNECTED") and each backend request with its duration.
struct JournalEntry {
  Clock::time_point at;
  std::string method;
  std::string url;
  int durationMs = -1;
};

std::vector<JournalEntry> readJournal(const fs::path& file) {
  // The program's clock and this one, side by side.
  const auto wallNow = std::chrono::system_clock::now();
  const auto steadyNow = Clock::now();
  std::vector<JournalEntry> entries;
  std::ifstream in(file);
  std::string line;
  const auto field = [&](const std::string& name) -> std::string {
    const std::string key = "\"" + name + "\":";
    const auto at = line.find(key);
    if (at == std::string::npos) return {};
    auto start = at + key.size();
    if (line[start] != '"') return line.substr(start, line.find_first_of(",}", start) - start);
    const auto end = line.find('"', start + 1);
    return line.substr(start + 1, end - start - 1);
  };
  while (std::getline(in, line)) {
    const std::string stamp = field("ts");
    std::tm parts{};
    std::istringstream text(stamp);
    text >> std::get_time(&parts, "%Y-%m-%dT%H:%M:%S");
    if (text.fail()) continue;
    parts.tm_isdst = -1;
    double fraction = 0;
    if (const auto dot = stamp.find('.'); dot != std::string::npos) fraction = std::stod("0" + stamp.substr(dot));
    const auto wall = std::chrono::system_clock::from_time_t(std::mktime(&parts)) +
                      std::chrono::duration_cast<std::chrono::system_clock::duration>(
                          std::chrono::duration<double>(fraction));
    JournalEntry entry;
    entry.at = steadyNow - std::chrono::duration_cast<Clock::duration>(wallNow - wall);
    entry.method = field("method");
    entry.url = field("url");
    if (const std::string duration = field("dur"); !duration.empty()) entry.durationMs = std::stoi(duration);
    entries.push_back(std::move(entry));
  }
  return entries;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// What goes wrong with one of the two windows, in words that name it.
struct WindowFailures {
  const char* name;
  const char* notExposed;
  const char* ended;
  const char* unsettled;
  const char* otherRenderer;
};
constexpr WindowFailures kProgramWindow{
    "the program's window", "the program's window was not exposed: it drew no frame",
    "the program ended before its window settled", "the program's window never settled",
    "the program's window drew with another renderer than the one measured"};
constexpr WindowFailures kMinimalWindow{
    "the minimal window", "the minimal window was not exposed: it drew no frame",
    "the minimal window ended before it settled", "the minimal window never settled",
    "the minimal window drew with another renderer than the one measured"};

// Waits until a window has drawn and then settled, and checks it drew with
// `renderer`. Null, or what went wrong: a window that is still there and has
// drawn no frame was never exposed (Qt draws a window once it is).
const char* settle(const Child& child, const WindowFailures& window, const Renderer& renderer) {
  if (child.waitUntilQuiet()) return child.drewWith(renderer) ? nullptr : window.otherRenderer;
  std::fprintf(stderr, "%s: %d frames, %s\n", window.name, child.frames(), child.running() ? "running" : "ended");
  child.printTail(40);
  if (!child.running()) return window.ended;
  return child.frames() == 0 ? window.notExposed : window.unsettled;
}

// The medians, program and minimal window, of kStarts starts of each made
// by `start(program, round)`, alternating which goes first; none when a
// start drew nothing, never settled or drew with another renderer than
// `renderer`.
std::optional<std::pair<double, double>> startMedians(
    const Renderer& renderer, const std::function<std::unique_ptr<Child>(bool program, int round)>& start) {
  std::vector<double> program, minimal;
  for (int i = 0; i < kStarts; ++i) {
    for (const bool programFirst : {i % 2 == 0, i % 2 != 0}) {
      auto child = start(programFirst, i);
      if (const char* error = settle(*child, programFirst ? kProgramWindow : kMinimalWindow, renderer)) {
        std::fprintf(stderr, "start %d on %s: %s\n", i + 1, renderer.name, error);
        return std::nullopt;
      }
      (programFirst ? program : minimal).push_back(child->lastFrame().count());
    }
  }
  return std::pair{median(program), median(minimal)};
}

// The program's median start against the minimal window's; `goal`: a like-
// with-like figure, with its verdict, else one for information.
void reportStart(benchmark::State& state, const std::string& what, const std::string& name, double programMs,
                 double minimalMs, bool goal) {
  state.counters[name + "_qel_ms"] = programMs;
  state.counters[name + "_minimal_ms"] = minimalMs;
  state.counters[name + "_ratio"] = programMs / minimalMs;
  std::printf("start to the first screen, %s, median of %d: qel %.0f ms, minimal window %.0f ms, ratio %.2f %s\n",
              what.c_str(), kStarts, programMs, minimalMs, programMs / minimalMs,
              !goal                           ? "(for information only)"
              : programMs / minimalMs <= 1.5 ? "(goal: at most 1.5: met)"
                                              : "(goal: at most 1.5: missed)");
}

// One signed-out start of each on `renderer` first, unmeasured, so that
// every measured one finds what a start keeps (the compiled shaders, the
// blurred glows) as a person's second start does.
void warmUpSignedOut(Session& session, const Renderer& renderer, const std::string& name) {
  session.program(false, renderer, name + "-" + renderer.tag + "-warm.log")->waitUntilQuiet();
  session.minimal(renderer, name + "-" + renderer.tag + "-minimal-warm.log")->waitUntilQuiet();
}

void BM_StartToFirstScreen(benchmark::State& state) {
  Session& session = Session::get();
  if (!session.ok()) return fail(state, session.error().c_str());
  for (auto _ : state) {
    // Cold and warm medians on each renderer.
    std::map<std::string, std::pair<double, double>> medians;
    for (const Renderer* renderer : kRenderers) {
      const std::string tag = renderer->tag;
      const auto cold = startMedians(*renderer, [&](bool program, int round) {
        return session.firstStart(program, *renderer,
                                  "cold-" + tag + (program ? "-qel-" : "-minimal-") + std::to_string(round));
      });
      if (!cold) return fail(state, "a cold start drew nothing, never settled or drew with another renderer");
      warmUpSignedOut(session, *renderer, "start");
      const auto warm = startMedians(*renderer, [&](bool program, int) {
        return program ? session.program(false, *renderer, "start-" + tag + ".log")
                       : session.minimal(*renderer, "start-" + tag + "-minimal.log");
      });
      if (!warm) return fail(state, "a warm start drew nothing, never settled or drew with another renderer");
      medians["cold_" + tag] = *cold;
      medians["warm_" + tag] = *warm;
    }
    using When = std::pair<std::string, std::string>;
    for (const auto& [when, what] : {When{"cold", "cold (first starts, empty folders)"}, When{"warm", "warm"}}) {
      for (const Renderer* renderer : kRenderers) {
        const auto [programMs, minimalMs] = medians[when + "_" + renderer->tag];
        reportStart(state, what + ", both on " + renderer->name, when + "_" + renderer->tag, programMs,
                    minimalMs, true);
      }
      reportStart(state, what + ", qel on the software renderer, the minimal window on OpenGL", when + "_across",
                  medians[when + "_software"].first, medians[when + "_opengl"].second, false);
    }
  }
}
BENCHMARK(BM_StartToFirstScreen)->Iterations(1)->Unit(benchmark::kMillisecond);

// The idle figures of one benchmark's states: a verdict line for each state
// on each renderer as it comes, the program beside the minimal window on the
// same renderer; then, for information only, the program on the software
// renderer beside the minimal window on OpenGL. Counters carry the state's
// name and the renderer's, so the states of one run keep counters of their
// own.
class IdleReport {
 public:
  explicit IdleReport(benchmark::State& state) : state_(state) {}

  // Connected, the goal is also no frame but those that show a new ping
  // figure (measured every 10 s once the tunnel is verified, and the stand-in
  // world's figure moves).
  void add(const Renderer& renderer, const std::string& what, const std::string& state, const Sample& program,
           const Sample& minimal, bool noFrameGoal = false) {
    const std::string name = state + "_" + renderer.tag;
    state_.counters[name + "_qel_cpu_pct"] = program.cpuPercent;
    state_.counters[name + "_minimal_cpu_pct"] = minimal.cpuPercent;
    state_.counters[name + "_qel_rss_mib"] = program.residentMiB;
    state_.counters[name + "_minimal_rss_mib"] = minimal.residentMiB;
    state_.counters[name + "_qel_frames"] = program.frames;
    state_.counters[name + "_qel_ping_frames"] = program.pingFrames;
    state_.counters[name + "_minimal_frames"] = minimal.frames;
    const double cpuAbove = program.cpuPercent - minimal.cpuPercent;
    const double memoryAbove = program.residentMiB - minimal.residentMiB;
    const int otherFrames = program.frames - program.pingFrames;
    const bool met = cpuAbove <= 0.5 && memoryAbove <= 40 && (!noFrameGoal || otherFrames == 0);
    std::printf("%s, both on %s, 30 s: qel %.2f %% of a core, %.1f MiB, %d frames (%d of them a new ping "
                "figure alone); minimal window %.2f %%, %.1f MiB, %d frames; above it %.2f %% (goal <= 0.5) and "
                "%.1f MiB (goal <= 40)%s: %s; ratio CPU %.2f, memory %.2f\n",
                what.c_str(), renderer.name, program.cpuPercent, program.residentMiB, program.frames,
                program.pingFrames, minimal.cpuPercent, minimal.residentMiB, minimal.frames, cpuAbove, memoryAbove,
                noFrameGoal ? ", no other frame" : "", met ? "met" : "missed",
                minimal.cpuPercent > 0 ? program.cpuPercent / minimal.cpuPercent : 0.0,
                program.residentMiB / minimal.residentMiB);
    for (const std::string& redrawn : program.otherRedraws)
      std::printf("  another frame redrew: %s\n", redrawn.c_str());
    std::fflush(stdout);
    if (renderer.software) programInSoftware_.emplace_back(what, program);
    if (!renderer.software) minimalOnOpenGl_[what] = minimal;
  }

  void printAcross() const {
    for (const auto& [what, program] : programInSoftware_) {
      const auto minimal = minimalOnOpenGl_.find(what);
      if (minimal == minimalOnOpenGl_.end()) continue;
      std::printf("%s, qel on the software renderer, the minimal window on OpenGL (for information only): qel "
                  "%.2f %% of a core, %.1f MiB; minimal window %.2f %%, %.1f MiB; above it %.2f %% and %.1f MiB\n",
                  what.c_str(), program.cpuPercent, program.residentMiB, minimal->second.cpuPercent,
                  minimal->second.residentMiB, program.cpuPercent - minimal->second.cpuPercent,
                  program.residentMiB - minimal->second.residentMiB);
    }
  }

 private:
  benchmark::State& state_;
  std::vector<std::pair<std::string, Sample>> programInSoftware_;  // in the order measured
  std::map<std::string, Sample> minimalOnOpenGl_;
};

// From the press on the orb to the first frame after the status reached
// "CONNECTED", and where that time went: the UI's answer to the press (its
// connect begins), the backend's requests on the way (each logged as it
// ends, with its duration), the engine's start after the last of them
// (which holds the stand-in's own start) and the frame.
void reportConnectPath(benchmark::State& state, const Renderer& renderer, const Child& program,
                       const fs::path& journal, Clock::time_point pressed) {
  std::optional<Clock::time_point> begun, connected;
  Clock::time_point lastAnswer = pressed;
  std::string requests;
  const auto ms = [](Clock::duration span) { return Millis(span).count(); };
  const auto entries = readJournal(journal);
  for (const auto& entry : entries) {
    if (entry.at < pressed || connected) continue;
    if (entry.method == "WIN_CONNECT" && entry.url == "start" && !begun) begun = entry.at;
    if (entry.method == "STATUS" && entry.url.ends_with("-> CONNECTED")) connected = entry.at;
    if (!connected && entry.durationMs >= 0 && entry.url.starts_with("http")) {
      const auto path = entry.url.find('/', entry.url.find("//") + 2);
      char text[160];
      std::snprintf(text, sizeof text, " %s %s %.0f..%.0f ms;", entry.method.c_str(),
                    entry.url.substr(path == std::string::npos ? 0 : path).c_str(),
                    ms(entry.at - pressed) - entry.durationMs, ms(entry.at - pressed));
      requests += text;
      lastAnswer = std::max(lastAnswer, entry.at);
    }
  }
  const auto frame = connected ? program.firstFrameAfter(*connected) : std::nullopt;
  if (!begun || !connected || !frame) {
    std::printf("connect path: %s in %zu lines of %s\n", !begun || !connected ? "no connect found" : "no frame after it",
                entries.size(), journal.c_str());
    return;
  }
  state.counters["connect_path_ms_" + renderer.tag] = ms(*frame - pressed);
  std::printf("press to the connected orb's first frame, on %s: %.0f ms: the connect begins at %.0f ms (50 ms "
              "press to release); backend requests (from the press):%s the engine's start after the last answer "
              "%.0f ms (the stand-in alone takes %s ms to its adapter); \"CONNECTED\" to the frame %.0f ms\n",
              renderer.name, ms(*frame - pressed), ms(*begun - pressed),
              requests.empty() ? " none;" : requests.c_str(), ms(*connected - lastAnswer), kStandInAdapterMs,
              ms(*frame - *connected));
}

// Signed in, the main screen has loaded its subscription (its requests
// may end after the window first went quiet). Null, or what went wrong.
const char* mainScreenLoaded(const Child& program) {
  if (program.waitFor("Subscription data")) return nullptr;
  program.printTail(40);
  return "the main screen did not load";
}

// The program and the minimal window, both settled on `renderer`; signed
// in, the main screen with its subscription, profile and probes. Null, or
// what went wrong.
const char* settleSideBySide(const Child& program, const Child& minimal, const Renderer& renderer, bool signedIn) {
  if (signedIn) {
    if (const char* error = mainScreenLoaded(program)) return error;
  }
  if (const char* error = settle(program, kProgramWindow, renderer)) return error;
  return settle(minimal, kMinimalWindow, renderer);
}

// The press on the big connect button, 77 pixels above the window's bottom
// edge, until the tunnel monitor has verified the tunnel (two checks 15 s
// apart; till then the chip says it checks and the ping is measured every
// 2 s) and the window has settled with the ping's figure. Null, or what went
// wrong.
const char* connectAndSettle(const Child& program) {
  if (!clickWindow("QEL", connectButton))
    return "no program window to click";
  bool up = false;
  for (int i = 0; i < 300 && !up; ++i) {
    up = if_nametoindex("QEL") != 0;
    std::this_thread::sleep_for(100ms);
  }
  if (!up) return "the connect brought no tunnel device up";
  bool checked = false;
  for (int i = 0; i < 900 && !checked; ++i) {
    checked = program.saw("health-check: PASS (verify 2)");
    std::this_thread::sleep_for(100ms);
  }
  if (!checked) {
    program.printTail(40);
    return "the connected tunnel was never verified";
  }
  if (!program.waitUntilQuiet()) return "the connected window never settled";
  return nullptr;
}

// The tunnel as the program has it at one moment: its device, the traffic
// through it and the sessions the program has ended so far.
struct TunnelMark {
  bool up = false;
  long long received = 0;
  long long sent = 0;
  int disconnects = 0;
};

// The bytes received and sent through the tunnel device, from this network
// namespace's own table (/sys shows the namespace it was mounted in).
std::pair<long long, long long> deviceBytes() {
  std::ifstream in("/proc/net/dev");
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto name = line.find_first_not_of(' ');
    if (line.compare(name, colon - name, "QEL") != 0) continue;
    std::istringstream fields(line.substr(colon + 1));
    long long value = 0, received = 0, sent = 0;
    for (int i = 0; i < 9 && fields >> value; ++i) {
      if (i == 0) received = value;
      if (i == 8) sent = value;
    }
    return {received, sent};
  }
  return {-1, -1};
}

TunnelMark markTunnel(const Child& program) {
  const auto [received, sent] = deviceBytes();
  return {if_nametoindex("QEL") != 0, received, sent, program.count(kDisconnectedLine)};
}

// Null when the program was connected at both marks, ended no session in
// between and moved traffic both ways; else what went wrong.
const char* stayedConnected(const Child& program, const TunnelMark& start, const TunnelMark& end) {
  if (!start.up) return "the tunnel was down when the connected sample began";
  if (!end.up || !program.running()) return "the tunnel was down when the connected sample ended";
  if (end.disconnects != start.disconnects) {
    program.printTail(20);
    return "the program disconnected during the connected sample";
  }
  if (end.received <= start.received || end.sent <= start.sent)
    return "no traffic moved through the tunnel during the connected sample";
  return nullptr;
}

// A connected state's 30 s beside the minimal window, checked to be
// connected with traffic throughout. Null, or what went wrong.
const char* sampleConnected(IdleReport& report, const Renderer& renderer, const char* what, const std::string& name,
                            const Child& program, const Child& minimal) {
  const TunnelMark start = markTunnel(program);
  const auto [connected, minimalMeanwhile] = sampleSideBySide(program, minimal);
  if (const char* error = stayedConnected(program, start, markTunnel(program))) return error;
  report.add(renderer, what, name, connected, minimalMeanwhile, true);
  return nullptr;
}

// The press on the menu button, in the header's right corner, until the
// menu has slid in and the window settled; a press the window missed draws
// nothing and is made again. Null, or what went wrong.
const char* openMenuAndSettle(const Child& program) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto pressed = Clock::now();
    if (!clickWindow("QEL", [](int width, int) { return Spot{width - 16 - 22, 12 + 22}; }))
      return "no program window to click";
    for (int i = 0; i < 30 && !program.firstFrameAfter(pressed); ++i) std::this_thread::sleep_for(100ms);
    if (program.firstFrameAfter(pressed)) return program.waitUntilQuiet() ? nullptr : "the menu never settled";
  }
  return "the menu did not open";
}

void BM_IdleWelcome(benchmark::State& state) {
  Session& session = Session::get();
  if (!session.ok()) return fail(state, session.error().c_str());
  for (const Renderer* renderer : kRenderers) warmUpSignedOut(session, *renderer, "welcome");
  for (auto _ : state) {
    IdleReport report(state);
    for (const Renderer* renderer : kRenderers) {
      auto program = session.program(false, *renderer, "welcome-" + renderer->tag + ".log");
      auto minimal = session.minimal(*renderer, "welcome-" + renderer->tag + "-minimal.log");
      if (const char* error = settleSideBySide(*program, *minimal, *renderer, false)) return fail(state, error);
      const auto [welcome, minimalMeanwhile] = sampleSideBySide(*program, *minimal);
      report.add(*renderer, "signed out, the welcome page", "welcome", welcome, minimalMeanwhile);
    }
    report.printAcross();
  }
}
BENCHMARK(BM_IdleWelcome)->Iterations(1)->Unit(benchmark::kSecond);

// The signed-in road on `renderer`: disconnected, connected, the menu open,
// each sampled beside the minimal window on the same renderer. Null, or
// what went wrong.
const char* idleSignedIn(benchmark::State& state, IdleReport& report, Session& session, const Renderer& renderer) {
  const std::string tag = renderer.tag;
  // The whole road once first, unmeasured, so that the measured run finds
  // the shaders of every state it shows compiled and kept, as every start
  // of a person's but the first does; compiling them leaves the process
  // about 10 MiB larger than a start that finds them.
  {
    auto warm = session.program(true, renderer, "idle-" + tag + "-warm.log");
    auto warmMinimal = session.minimal(renderer, "idle-" + tag + "-minimal-warm.log");
    if (const char* error = settleSideBySide(*warm, *warmMinimal, renderer, true)) return error;
    if (const char* error = connectAndSettle(*warm)) return error;
    if (const char* error = openMenuAndSettle(*warm)) return error;
  }
  // The warm-up's tunnel goes with it.
  for (int i = 0; i < 300 && if_nametoindex("QEL") != 0; ++i) std::this_thread::sleep_for(100ms);
  if (if_nametoindex("QEL") != 0) return "the warm-up's tunnel device stayed";

  auto program = session.program(true, renderer, "idle-" + tag + ".log");
  auto minimal = session.minimal(renderer, "idle-" + tag + "-minimal.log");
  if (const char* error = settleSideBySide(*program, *minimal, renderer, true)) return error;
  const auto [disconnected, minimalBefore] = sampleSideBySide(*program, *minimal);
  report.add(renderer, "signed in, disconnected", "disconnected", disconnected, minimalBefore);

  const auto pressed = Clock::now();
  if (const char* error = connectAndSettle(*program)) return error;
  reportConnectPath(state, renderer, *program, session.journal(), pressed);
  if (const char* error = sampleConnected(report, renderer, "connected, with traffic", "connected", *program, *minimal))
    return error;

  if (const char* error = openMenuAndSettle(*program)) return error;
  if (const char* error = sampleConnected(report, renderer, "connected, with traffic, the menu open", "connected_menu",
                                          *program, *minimal))
    return error;
  // This road's tunnel goes with the program, before the next road's.
  program.reset();
  for (int i = 0; i < 300 && if_nametoindex("QEL") != 0; ++i) std::this_thread::sleep_for(100ms);
  return if_nametoindex("QEL") != 0 ? "the measured road's tunnel device stayed" : nullptr;
}

void BM_IdleSignedInDisconnectedThenConnected(benchmark::State& state) {
  Session& session = Session::get();
  if (!session.ok()) return fail(state, session.error().c_str());
  for (auto _ : state) {
    IdleReport report(state);
    for (const Renderer* renderer : kRenderers) {
      if (const char* error = idleSignedIn(state, report, session, *renderer)) return fail(state, error);
    }
    report.printAcross();
  }
}
BENCHMARK(BM_IdleSignedInDisconnectedThenConnected)->Iterations(1)->Unit(benchmark::kSecond);

// The program's own account of its connects, from its debug log: how many
// connects it began, how many times its status reached "CONNECTED" and
// "DISCONNECTED", and how many runs of the availability check ended.
struct ConnectCounts {
  int begun = 0;
  int connected = 0;
  int disconnected = 0;
  int probesDone = 0;
};

ConnectCounts countConnects(const fs::path& journal) {
  ConnectCounts counts;
  for (const auto& entry : readJournal(journal)) {
    if (entry.method == "WIN_CONNECT" && entry.url == "start") ++counts.begun;
    if (entry.method == "STATUS" && entry.url.ends_with("-> CONNECTED")) ++counts.connected;
    if (entry.method == "STATUS" && entry.url.ends_with("-> DISCONNECTED")) ++counts.disconnected;
    if (entry.method == "PROBE" && entry.url.starts_with("done ")) ++counts.probesDone;
  }
  return counts;
}

// Waits, for at most `limit`, until `done` holds for the program's counts.
template <typename Done>
bool waitForCounts(const Child& program, const fs::path& journal, Done done, Clock::duration limit = 60s) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end && program.running()) {
    if (done(countConnects(journal))) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

constexpr int kCycles = 200;
constexpr int kCyclesPerReading = 20;
// The program takes no press on the orb within 1.5 s of the one it took
// before; a press is made this long after the last one's outcome, which
// comes after the program took it, however late under load.
constexpr auto kPressSpacing = 1600ms;
// A press to connect that no connect follows within this long was not
// taken (the window busy under load) and is made again, up to three times.
constexpr auto kConnectTaken = 10s;
constexpr int kConnectPresses = 3;

// Signed in, 200 presses on the orb to connect and 200 to disconnect, each
// one seen through to its end in the program's own log (connected, the
// availability check after the connect done, disconnected, the tunnel
// device gone), the presses spaced beyond the program's cooldown; the
// resident memory is read every 20 cycles once the window has settled.
// Goal: after the 200th cycle within 2 MiB of that after the 20th.
void BM_MemoryOverConnectCycles(benchmark::State& state) {
  Session& session = Session::get();
  if (!session.ok()) return fail(state, session.error().c_str());
  for (auto _ : state) {
    // The program's own choice of renderer.
    auto program = session.program(true, kSoftware, "cycles.log");
    const fs::path journal = session.journal();
    if (const char* error = mainScreenLoaded(*program)) return fail(state, error);
    if (const char* error = settle(*program, kProgramWindow, kSoftware)) return fail(state, error);
    const auto started = Clock::now();
    const ConnectCounts before = countConnects(journal);
    std::vector<double> readings;
    Clock::time_point nextPress = started;
    const auto press = [&] {
      std::this_thread::sleep_until(nextPress);
      return clickWindow("QEL", connectButton);
    };
    // Waits for a press's outcome; the next press comes after the spacing.
    const auto outcome = [&](auto done, Clock::duration limit = 60s) {
      const bool reached = waitForCounts(*program, journal, done, limit);
      nextPress = Clock::now() + kPressSpacing;
      return reached;
    };
    // A press, again while no connect begins: a connect begun is never
    // pressed a second time, which would end it.
    const auto pressToConnect = [&](int cycle) {
      for (int i = 0; i < kConnectPresses; ++i) {
        if (!press()) return false;
        if (outcome([&](const ConnectCounts& now) { return now.begun - before.begun == cycle; }, kConnectTaken))
          return true;
      }
      return false;
    };
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
      const char* failure = nullptr;
      if (!pressToConnect(cycle)) {
        failure = "no connect began after three presses";
      } else if (!outcome([&](const ConnectCounts& now) {
                   return now.connected - before.connected == cycle && now.probesDone - before.probesDone >= cycle;
                 })) {
        failure = "a connect did not reach CONNECTED with its availability check";
      } else if (if_nametoindex("QEL") == 0) {
        failure = "connected without a tunnel device";
      } else if (!press()) {
        failure = "no program window to click";
      } else if (!outcome([&](const ConnectCounts& now) {
                   return now.disconnected - before.disconnected == cycle && if_nametoindex("QEL") == 0;
                 })) {
        failure = "a disconnect did not reach DISCONNECTED with its tunnel device gone";
      }
      if (failure != nullptr) {
        std::printf("cycle %d: %s\n", cycle, failure);
        program->printTail(40);
        return fail(state, failure);
      }
      if (cycle % kCyclesPerReading != 0) continue;
      if (!program->waitUntilQuiet()) return fail(state, "the disconnected window never settled");
      readings.push_back(residentMiB(program->pid()));
      std::printf("after %3d cycles: %.1f MiB resident (%.0f s)\n", cycle, readings.back(),
                  std::chrono::duration<double>(Clock::now() - started).count());
      std::fflush(stdout);
    }
    const ConnectCounts after = countConnects(journal);
    if (after.connected - before.connected != kCycles || after.disconnected - before.disconnected != kCycles)
      return fail(state, "the log holds another count of connects than the presses made");
    const double growth = readings.back() - readings.front();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    state.counters["rss_after_20_mib"] = readings.front();
    state.counters["rss_after_200_mib"] = readings.back();
    state.counters["growth_mib"] = growth;
    state.counters["seconds_per_cycle"] = seconds / kCycles;
    std::printf("%d connect/disconnect cycles in %.0f s: %.1f MiB after %d, %.1f MiB after %d, %+.1f MiB "
                "(goal: at most +2 MiB), %.1f KiB a cycle\n",
                kCycles, seconds, readings.front(), kCyclesPerReading, readings.back(), kCycles, growth,
                growth * 1024 / (kCycles - kCyclesPerReading));
  }
}
BENCHMARK(BM_MemoryOverConnectCycles)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  int exitCode = 0;
  if (!qel::bench::inStandInWorld(QEL_BENCH_STAND_IN_WORLD, argv, &exitCode)) return exitCode;
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qel-bench-bus", 1);
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return anyFailed ? 1 : 0;
}
