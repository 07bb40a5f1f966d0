// The updater against a loopback backend over TLS: real downloads into a
// private folder, the digest checks, the launch and every way to fail.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "app/services/debug_log/debug_log_service.h"
#include "app/services/storage/storage_paths.h"
#include "app/services/update/installer_launcher.h"
#include "app/services/update/windows_updater.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"
#include "support/virtual_time/virtual_scheduler.h"
#include "update_download/update_download.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;
using Phase = WindowsUpdatePhase;
using Failure = WindowsUpdateFailure;

// lstat reads the entry itself, so a symlink reports its own bits and not its target's. A path
// that cannot be read gives 0.
unsigned modeOf(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

// Each test gets a fresh temp root, TLS backend, rig and updater. seen collects every published
// state in order. events interleaves the steps of beforeLaunch with whatever the rig's launch and
// quit hooks record.
class WindowsUpdaterTest : public ::testing::Test {
 protected:
  // TLS needs the application object before the backend is made.
  static void SetUpTestSuite() { EnsureApplication(); }
  void SetUp() override {
    // Storage paths are rooted in this test's temp folder; TearDown clears the root so no later
    // test inherits it.
    storage_paths::setRoot(QString::fromStdString((temp.path() / "root").string()));
    // Connected before any run starts, so the very first publish of a run is recorded.
    QObject::connect(updater.get(), &WindowsUpdater::stateChanged, [this] { seen.push_back(updater->state()); });
  }
  void TearDown() override { storage_paths::setRoot({}); }

  // Serves `bytes` at `path` and hands back its https link.
  QString offer(const std::string& path, const std::string& bytes, ServedFile file = {}) {
    // bytes overwrites whatever the caller put in file, so the ServedFile argument only carries
    // serving options such as holdAfter or sendLength.
    file.bytes = bytes;
    backend.server().serveFile(path, std::move(file));
    return backend.url(path);
  }
  // Version defaults to 2.0; tests pass nullopt to check the names and log text built without one.
  QCoro::Task<bool> start(const QString& url, const QString& sha, std::optional<QString> version = QStringLiteral("2.0")) {
    return updater->run(beforeLaunch, sha, url, std::move(version));
  }
  // Pumps the event loop until the predicate holds on the current state, and returns false if
  // RunUntil gives up first.
  bool waitFor(const std::function<bool(const WindowsUpdateState&)>& test) {
    return RunUntil([&] { return test(updater->state()); });
  }
  const WindowsUpdateState& state() const { return updater->state(); }
  bool sawPhase(Phase phase) const {
    return std::any_of(seen.begin(), seen.end(), [&](const auto& s) { return s.phase == phase; });
  }
  QString folder() const { return rig.folder; }
  // Keeps only the debug log entries whose method is UPDATE, in the order getLogs returns them.
  std::vector<DebugLogEntry> updateLines() {
    std::vector<DebugLogEntry> lines;
    for (const auto& e : Await(DebugLogService::instance().getLogs()))
      if (e.method == "UPDATE") lines.push_back(e);
    return lines;
  }

  TempDir temp;
  TrustedBackend backend;
  UpdaterRig rig{temp};
  std::vector<std::string> events;
  // Default last step: it records a start and an end around a 20 ms sleep on the current
  // scheduler. This shows the launch waits for the whole step.
  WindowsUpdater::BeforeLaunch beforeLaunch = [this]() -> QCoro::Task<void> {
    events.push_back("before");
    co_await Scheduler::current().sleep(20ms);
    events.push_back("before done");
  };
  // Declared after rig and beforeLaunch, so both exist when this initializer runs; members are
  // initialised in declaration order.
  std::shared_ptr<WindowsUpdater> updater = rig.make();
  std::vector<WindowsUpdateState> seen;
};

// holdAfter stops the server at 5 MiB until release, so progress can be read mid-transfer: 5 MiB
// of 10 MiB is the 0.5 fraction.
TEST_F(WindowsUpdaterTest, HeldHalfWayThenVerifiedLaunchedAndQuit) {
  const std::string bytes = payload(10 * kMiB);
  const QString url = offer("/dl/Qel-Setup.exe", bytes, {.holdAfter = 5 * kMiB});
  rig.launcher->onLaunch = [&] {
    events.push_back("launch");
    // Owner-only until the launcher makes it executable.
    EXPECT_EQ(modeOf(rig.launcher->calls.back().path), 0600u);
  };
  rig.onQuit = [&] { events.push_back("quit"); };
  // The task is kept, not awaited, so state can be inspected while the server holds.
  auto run = start(url, sha256Hex(bytes));

  ASSERT_TRUE(waitFor([](const auto& s) { return s.receivedBytes == qint64(5 * kMiB); }));
  EXPECT_EQ(state().phase, Phase::downloading);
  EXPECT_EQ(state().totalBytes, qint64(10 * kMiB));
  EXPECT_EQ(state().fraction(), 0.5);
  backend.server().release();

  // The run completes only after release sends the remaining 5 MiB.
  EXPECT_TRUE(Await(std::move(run), 20000));
  ASSERT_TRUE(sawPhase(Phase::verifying));
  // The first verifying state carries the digest computed over the full 10 MiB.
  const auto verifying = std::find_if(seen.begin(), seen.end(), [](const auto& s) { return s.phase == Phase::verifying; });
  EXPECT_EQ(verifying->digest, sha256Hex(bytes));
  EXPECT_EQ(verifying->receivedBytes, qint64(10 * kMiB));
  EXPECT_EQ(state().phase, Phase::launching);
  // The launch comes only after the last step has finished, and quit comes only after the launch.
  EXPECT_EQ(events, (std::vector<std::string>{"before", "before done", "launch", "quit"}));
  ASSERT_EQ(rig.launcher->calls.size(), 1u);
  EXPECT_EQ(rig.launcher->calls[0].path, folder() + "/Qel-Setup.exe");
  EXPECT_EQ(rig.launcher->calls[0].arguments, (QStringList{"/SILENT", "/NORESTART", "/RELAUNCH=1"}));
  EXPECT_EQ(rig.quits, 1);
  QFile file(folder() + "/Qel-Setup.exe");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll() == QByteArray::fromStdString(bytes));
  // The download folder itself is owner-only.
  EXPECT_EQ(modeOf(folder()), 0700u);
  // After a completed run, running is false even though the phase stays at launching.
  EXPECT_FALSE(updater->running());
}

TEST_F(WindowsUpdaterTest, WithoutALengthThereIsNoTotalAndNoFraction) {
  const std::string bytes = payload(10 * kMiB);
  // sendLength false serves the file without a length, so no state published before or after the
  // hold may carry a total or a fraction.
  const QString url = offer("/dl/chunked.exe", bytes, {.sendLength = false, .holdAfter = 5 * kMiB});
  auto run = start(url, sha256Hex(bytes));
  ASSERT_TRUE(waitFor([](const auto& s) { return s.receivedBytes == qint64(5 * kMiB); }));
  backend.server().release();
  EXPECT_TRUE(Await(std::move(run), 20000));
  for (const auto& s : seen) {
    EXPECT_FALSE(s.totalBytes);
    EXPECT_FALSE(s.fraction());
  }
}

// Every refused link must fail as network, reach the TLS server at most secureRequests times,
// never reach the plain backend, and leave no file.
TEST_F(WindowsUpdaterTest, RefusedDownloadsFailAsNetworkAndLeaveNoFile) {
  FakeBackend plain;  // http only: no request may reach it
  plain.serveFile("/dl/plain.exe", {.bytes = "MZ"});
  backend.server().serveFile("/dl/missing.exe", {.status = 404});
  // A redirect from https to plain http is not followed: the TLS server sees one request and the
  // plain one sees none.
  backend.server().serveFile("/dl/moved.exe", {.status = 302, .headers = {{"Location", plain.url("/dl/plain.exe")}}});
  struct Case {
    QString url;
    std::size_t secureRequests;
  };
  // The 404 and the redirect each cost one secure request. Plain http, ftp and an https link with
  // no host are refused before any request is made.
  for (const Case& c : {Case{backend.url("/dl/missing.exe"), 1}, Case{QString::fromStdString(plain.url("/dl/plain.exe")), 0},
                        Case{backend.url("/dl/moved.exe"), 1}, Case{QStringLiteral("ftp://127.0.0.1/x.exe"), 0},
                        Case{QStringLiteral("https:///x.exe"), 0}}) {
    SCOPED_TRACE(c.url.toStdString());
    // The request log and the updater state are cleared each round, so the counts and the failure
    // belong to this case alone.
    backend.server().clearRecord();
    updater->reset();
    EXPECT_FALSE(Await(start(c.url, sha256Hex("MZ"))));
    EXPECT_EQ(state().phase, Phase::failed);
    EXPECT_EQ(state().failure, Failure::network);
    EXPECT_EQ(backend.server().requests().size(), c.secureRequests);
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_TRUE(rig.files().isEmpty());
  }
  EXPECT_TRUE(rig.launcher->calls.empty());
}

TEST_F(WindowsUpdaterTest, TheExpectedDigestIsComparedTrimmedAndInLowerCase) {
  const std::string bytes = payload(300 * 1024);
  const QString url = offer("/dl/q.exe", bytes);
  // An upper-case digest with trailing spaces and a newline still matches the computed lower-case
  // hex.
  EXPECT_TRUE(Await(start(url, sha256Hex(bytes).toUpper() + "  \n")));
  EXPECT_EQ(rig.launcher->calls.size(), 1u);
  // A matching digest writes no UPDATE log line.
  EXPECT_TRUE(updateLines().empty());
}

TEST_F(WindowsUpdaterTest, AWrongDigestIsAChecksumFailureLoggedWithoutAFile) {
  const std::string bytes = payload(300 * 1024);
  const QString url = offer("/dl/q.exe", bytes);
  const QString wrong = sha256Hex("something else").toUpper();
  // The version is passed explicitly so that the log line names it.
  EXPECT_FALSE(Await(start(url, wrong, QStringLiteral("2.0"))));
  EXPECT_EQ(state().failure, Failure::checksum);
  // Even on failure, the state reports the digest that was actually computed.
  EXPECT_EQ(state().digest, sha256Hex(bytes));
  EXPECT_TRUE(rig.files().isEmpty());
  EXPECT_TRUE(events.empty());  // the caller's last step never ran
  EXPECT_TRUE(rig.launcher->calls.empty());

  updater->reset();
  EXPECT_FALSE(Await(start(url, wrong, std::nullopt)));
  const auto lines = updateLines();
  ASSERT_EQ(lines.size(), 2u);  // newest first
  // Without a version, the log line names the installer instead.
  EXPECT_EQ(lines[0].url, "sha256 mismatch on installer");
  EXPECT_EQ(lines[1].url, "sha256 mismatch on 2.0");
  // err holds the expected digest as it was passed, upper case, followed by the computed one in
  // lower case.
  EXPECT_EQ(lines[1].err, "expected " + wrong.toStdString() + ", got " + sha256Hex(bytes).toStdString());
}

// The last step appends to the downloaded file. The digest is therefore checked again just before
// launching, and the changed file is deleted rather than run.
TEST_F(WindowsUpdaterTest, AFileChangedBeforeTheLaunchIsNotLaunched) {
  const std::string bytes = payload(300 * 1024);
  const QString url = offer("/dl/q.exe", bytes);
  beforeLaunch = [this]() -> QCoro::Task<void> {
    std::ofstream(rig.folder.toStdString() + "/q.exe", std::ios::app) << "tail";
    co_return;
  };
  EXPECT_FALSE(Await(start(url, sha256Hex(bytes))));
  EXPECT_EQ(state().failure, Failure::checksum);
  EXPECT_TRUE(rig.launcher->calls.empty());
  EXPECT_EQ(rig.quits, 0);
  EXPECT_TRUE(rig.files().isEmpty());
  ASSERT_EQ(updateLines().size(), 1u);
}

// An exception from the caller's last step fails the run as network and removes the verified file.
TEST_F(WindowsUpdaterTest, AFailingLastStepIsANetworkFailureWithoutAFile) {
  const std::string bytes = payload(1024);
  const QString url = offer("/dl/q.exe", bytes);
  beforeLaunch = []() -> QCoro::Task<void> {
    throw std::runtime_error("disconnect failed");
    co_return;
  };
  EXPECT_FALSE(Await(start(url, sha256Hex(bytes))));
  EXPECT_EQ(state().failure, Failure::network);
  EXPECT_TRUE(rig.files().isEmpty());
  EXPECT_TRUE(rig.launcher->calls.empty());
}

// A folder of the user's that others could enter is closed to them, and
// a link at the folder's name is kept aside; a folder that cannot be made
// fails the run as storage, before anything is fetched.
TEST_F(WindowsUpdaterTest, TheFolderIsMadePrivateOrTheRunIsAStorageFailure) {
  const std::string bytes = payload(1024);
  const QString url = offer("/dl/q.exe", bytes);
  const QString base = QString::fromStdString(temp.path().string());
  std::ofstream((temp.path() / "plainfile").string()) << "x";
  QDir().mkpath(base + "/open");
  ::chmod((temp.path() / "open").c_str(), 0755);
  QDir().mkpath(base + "/elsewhere");
  ::chmod((temp.path() / "elsewhere").c_str(), 0700);
  ::symlink((temp.path() / "elsewhere").c_str(), (temp.path() / "link").c_str());
  const struct {
    QString folder;
    bool made;
  } cases[] = {{base + "/plainfile/updates", false}, {base + "/open", true}, {base + "/link", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    rig.folder = c.folder;
    updater->reset();
    backend.server().clearRecord();
    rig.launcher->calls.clear();
    EXPECT_EQ(Await(start(url, sha256Hex(bytes))), c.made);
    if (c.made) {
      EXPECT_EQ(modeOf(c.folder), 0700u);
      ASSERT_EQ(rig.launcher->calls.size(), 1u);
      EXPECT_EQ(rig.launcher->calls[0].path, c.folder + "/q.exe");
    } else {
      EXPECT_EQ(state().failure, Failure::storage);
      EXPECT_TRUE(backend.server().requests().empty());
    }
  }
  // Nothing was written through the link into its target.
  EXPECT_TRUE(QDir(base + "/elsewhere").isEmpty());
}

// A throwing downloadFolder counts as network, unlike a folder that is found but cannot be made,
// which counts as storage.
TEST_F(WindowsUpdaterTest, AFolderThatCannotBeFoundIsANetworkFailure) {
  std::shared_ptr<WindowsUpdater> lost = [this] {
    auto f = rig.functions();
    f.downloadFolder = []() -> QString { throw std::runtime_error("no data folder"); };
    return WindowsUpdater::create(f);
  }();
  EXPECT_FALSE(Await(lost->run(beforeLaunch, sha256Hex("MZ"), offer("/dl/q.exe", "MZ"), std::nullopt)));
  EXPECT_EQ(lost->state().failure, Failure::network);
}

// The updates folder on a 64 KiB tmpfs, mounted in a mount namespace of
// this thread alone, so the disk fills up half-way through the download.
TEST_F(WindowsUpdaterTest, AFullDiskIsAStorageFailureWithoutAPartialFile) {
  const std::filesystem::path small = temp.path() / "small";
  std::filesystem::create_directory(small);
  // unshare gives this thread its own mount namespace. Making / recursively private next keeps the
  // tmpfs mount from propagating outside it.
  ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
  ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
  // 64 KiB cannot hold the 1 MiB payload, so writing fails part way through.
  ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
  rig.folder = QString::fromStdString((small / "updates").string());
  const std::string bytes = payload(kMiB);
  EXPECT_FALSE(Await(start(offer("/dl/q.exe", bytes), sha256Hex(bytes))));
  EXPECT_EQ(state().failure, Failure::storage);
  EXPECT_TRUE(rig.files().isEmpty());
  ::umount2(small.c_str(), MNT_DETACH);
}

// With answer false the launcher reports failure. The run fails as launch, the verified file stays
// for a later try, and quit is never called.
TEST_F(WindowsUpdaterTest, ALauncherThatFailsKeepsTheVerifiedFile) {
  const std::string bytes = payload(1024);
  rig.launcher->answer = false;
  EXPECT_FALSE(Await(start(offer("/dl/q.exe", bytes), sha256Hex(bytes))));
  EXPECT_EQ(state().failure, Failure::launch);
  EXPECT_EQ(rig.files(), QStringList{"q.exe"});
  EXPECT_EQ(rig.quits, 0);
}

TEST_F(WindowsUpdaterTest, TheRealLauncherStartsAScriptWithTheThreeArguments) {
  const std::string out = (temp.path() / "arguments.txt").string();
  // The script writes its arguments to a .part file and then renames it, so RunUntil never sees a
  // half-written line.
  const std::string script = "#!/bin/sh\necho \"$@\" > '" + out + ".part' && mv '" + out + ".part' '" + out + "'\n";
  rig.realLauncher = std::make_shared<DetachedInstallerLauncher>();
  updater = rig.make();
  EXPECT_TRUE(Await(start(offer("/dl/setup.exe", script), sha256Hex(script))));
  ASSERT_TRUE(RunUntil([&] { return std::filesystem::exists(out); }));
  std::string line;
  std::getline(std::ifstream(out), line);
  EXPECT_EQ(line, "/SILENT /NORESTART /RELAUNCH=1");
  EXPECT_EQ(rig.quits, 1);

  const std::string garbage = payload(4096);
  updater->reset();
  // These bytes cannot be started, so the real launcher fails, the run fails as launch, and quit
  // stays at 1.
  EXPECT_FALSE(Await(start(offer("/dl/other.exe", garbage), sha256Hex(garbage))));
  EXPECT_EQ(state().failure, Failure::launch);
  EXPECT_EQ(rig.quits, 1);
}

TEST_F(WindowsUpdaterTest, CancelEndsAHeldTransferAtOnceAndAResetRunStartsAgain) {
  const std::string bytes = payload(4 * kMiB);
  const QString url = offer("/dl/q.exe", bytes, {.holdAfter = kMiB});
  auto run = start(url, sha256Hex(bytes));
  ASSERT_TRUE(waitFor([](const auto& s) { return s.receivedBytes == qint64(kMiB); }));
  ASSERT_EQ(rig.files(), QStringList{"q.exe"});
  // cancel removes the partial file at once, even though the server still holds the connection
  // open.
  updater->cancel();
  EXPECT_FALSE(Await(std::move(run), 2000));  // the server still holds
  EXPECT_EQ(state().phase, Phase::downloading);  // until the reset
  EXPECT_TRUE(rig.files().isEmpty());

  updater->reset();
  EXPECT_EQ(state().phase, Phase::available);
  seen.clear();
  // The first publish of the new run is downloading at zero bytes, which shows reset cleared the
  // earlier progress.
  auto again = start(url, sha256Hex(bytes));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().phase, Phase::downloading);
  EXPECT_EQ(seen.front().receivedBytes, 0);
  ASSERT_TRUE(waitFor([](const auto& s) { return s.receivedBytes == qint64(kMiB); }));
  backend.server().release();
  EXPECT_TRUE(Await(std::move(again), 20000));
}

TEST_F(WindowsUpdaterTest, ASecondRunWhileOneRunsIsRefused) {
  const std::string bytes = payload(2 * kMiB);
  auto run = start(offer("/dl/q.exe", bytes, {.holdAfter = kMiB}), sha256Hex(bytes));
  ASSERT_TRUE(waitFor([](const auto& s) { return s.receivedBytes == qint64(kMiB); }));
  const std::size_t published = seen.size();
  // The second start fails at once without publishing any state, and the held first run still
  // completes afterwards.
  EXPECT_FALSE(Await(start(backend.url("/dl/q.exe"), sha256Hex(bytes))));
  EXPECT_EQ(seen.size(), published);
  backend.server().release();
  EXPECT_TRUE(Await(std::move(run), 20000));
}

// The virtual clock drives the idle timer, so the 30 second limit is tested without real waiting.
TEST_F(WindowsUpdaterTest, ThirtySecondsWithoutDataIsANetworkFailure) {
  VirtualScheduler clock;
  Scheduler::Override useClock(clock);
  const std::string bytes = payload(2 * kMiB);
  auto run = start(offer("/dl/q.exe", bytes, {.holdAfter = kMiB}), sha256Hex(bytes));
  ASSERT_TRUE(waitFor([](const auto& s) { return s.receivedBytes == qint64(kMiB); }));
  // At 29999 ms without data the run is still downloading; Settle lets whatever the advance made
  // due run before the phase is read.
  clock.advance(29999ms);
  Settle();
  EXPECT_EQ(state().phase, Phase::downloading);
  // One more millisecond reaches 30 s, which fails the run as network and deletes the partial
  // file.
  clock.advance(1ms);
  EXPECT_FALSE(Await(std::move(run)));
  EXPECT_EQ(state().failure, Failure::network);
  EXPECT_TRUE(rig.files().isEmpty());
}

// Publishing an identical state twice still emits stateChanged twice; states are not compared
// before they are announced.
TEST_F(WindowsUpdaterTest, EveryPublishIsAChange) {
  updater->reset();
  updater->reset();
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace qel::testing
