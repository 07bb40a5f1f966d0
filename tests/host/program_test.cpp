// The real program, laid out as an installation folder with a stand-in
// application, under the offscreen platform and under a real X server.
#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "engine/os/registry.h"
#include "host/system_theme.h"
#include "support/event_loop/run_until.h"
#include "support/hang_guard/hang_guard.h"
#include "support/tied_child/tied_child.h"

namespace {

struct ProgramRun {
  int exit_code = -1;
  QJsonObject report;
  QString output;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(install_.isValid());
    const QDir root(install_.path());
    root.mkpath("data/vantle_assets");
    for (const auto& [from, to] : {std::pair{QEL_PROGRAM_PATH, "qel"},
                                   std::pair{TARNLIB_PATH, "libtarnlib.so"},
                                   std::pair{UIENGINE_PATH, "libuiengine.so"},
                                   std::pair{PROBE_APP_PATH, "data/app.so"}}) {
      ASSERT_TRUE(QFile::copy(from, root.filePath(to))) << to;
    }
    QFile::setPermissions(root.filePath("qel"), QFile::permissions(root.filePath("qel")) |
                                                    QFileDevice::ExeOwner);
    // A dark system theme in the registry stand-in.
    ASSERT_TRUE(tarn::os::Registry(registry_.path().toStdString())
                    .Write(tarn::os::Hive::kCurrentUser, qel::host::kPersonalizeKey,
                           qel::host::kAppsUseLightTheme, uint32_t{0}));
  }

  ProgramRun Start(const QProcessEnvironment& environment) {
    QProcess process;
    qel::testing::Tie(process);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory("/");  // "data" must not depend on the working folder
    process.start(QDir(install_.path()).filePath("qel"), {"--first", "two words"});
    ProgramRun run;
    if (!process.waitForFinished(qel::testing::kHangGuardMs)) {
      process.kill();
      process.waitForFinished();
      return run;
    }
    run.exit_code = process.exitCode();
    run.output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    for (const QString& line : run.output.split('\n')) {
      const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
      if (document.isObject()) run.report = document.object();
    }
    return run;
  }

  QProcessEnvironment Environment(const QString& platform) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", platform);
    environment.insert("QEL_REGISTRY_ROOT", registry_.path());
    return environment;
  }

  // The program on an X server of its own (which, like every Xvfb, offers
  // no direct rendering) with `extra` in its environment.
  ProgramRun StartOnXServer(const QProcessEnvironment& extra) {
    // The server picks a free display (other test runs may hold some) and
    // names it on its output once it takes connections.
    QProcess server;
    qel::testing::Tie(server);
    server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-dpi", "96", "-nolisten", "tcp"});
    if (!server.waitForStarted()) {
      ADD_FAILURE() << "Xvfb did not start";
      return {};
    }
    while (!server.canReadLine() && server.waitForReadyRead(qel::testing::kHangGuardMs)) {
    }
    if (!server.canReadLine()) {
      ADD_FAILURE() << "Xvfb named no display";
      return {};
    }
    const QString display = ":" + QString::fromUtf8(server.readLine()).trimmed();
    QProcessEnvironment environment = Environment("xcb");
    environment.insert("DISPLAY", display);
    environment.insert(extra);
    const ProgramRun run = Start(environment);
    server.terminate();
    server.waitForFinished();
    return run;
  }

  void ExpectShownAndClosed(const ProgramRun& run, bool check_position) {
    ASSERT_EQ(run.exit_code, 0) << run.output.toStdString();
    const QJsonObject& report = run.report;
    EXPECT_EQ(report["arguments"], (QJsonArray{"--first", "two words"}));
    EXPECT_EQ(report["visibleAtEntry"], false);
    EXPECT_EQ(report["title"], "QEL");
    const QJsonArray geometry = report["geometry"].toArray();
    ASSERT_EQ(geometry.size(), 4);
    if (check_position) {
      EXPECT_EQ(geometry[0].toInt(), 10);
      EXPECT_EQ(geometry[1].toInt(), 10);
    }
    EXPECT_EQ(geometry[2].toInt(), 472);
    EXPECT_EQ(geometry[3].toInt(), 844);
    EXPECT_EQ(report["minimum"], (QJsonArray{420, 640}));
    EXPECT_EQ(report["darkTitleBar"], true);
    // What only the engine's later probes need stays off the road to the
    // first screen.
    EXPECT_EQ(report["curlLoadedWhenShown"], false);
    EXPECT_EQ(report["coreVersion"], "windows-bundled");
    EXPECT_EQ(report["fingerprintIsText"], true);
  }

  QTemporaryDir install_;
  QTemporaryDir registry_;
};

TEST_F(ProgramTest, OffscreenShowsTheWindowAndExitsZeroOnClose) {
  ExpectShownAndClosed(Start(Environment("offscreen")), true);
}

TEST_F(ProgramTest, XServerShowsTheWindowAndExitsZeroOnClose) {
  if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "no Xvfb";
  ExpectShownAndClosed(StartOnXServer({}), false);
}

// OpenGL without direct rendering is a software rasterizer that compiles a
// program for every drawing state; the scene's own software renderer draws
// instead, unless a renderer is named.
TEST_F(ProgramTest, AnXServerWithoutDirectRenderingGetsTheSoftwareRenderer) {
  if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "no Xvfb";
  const ProgramRun chosen = StartOnXServer({});
  ASSERT_EQ(chosen.exit_code, 0) << chosen.output.toStdString();
  EXPECT_EQ(chosen.report["renderer"], "software");
  // The choice and its reason, once on the console.
  EXPECT_EQ(chosen.output.count("uiengine: scene renderer: software: the X server offers no direct rendering"), 1)
      << chosen.output.toStdString();
  QProcessEnvironment named;
  named.insert("QSG_RHI_BACKEND", "opengl");
  const ProgramRun kept = StartOnXServer(named);
  ASSERT_EQ(kept.exit_code, 0) << kept.output.toStdString();
  EXPECT_EQ(kept.report["renderer"], "opengl");
  EXPECT_EQ(kept.output.count("uiengine: scene renderer: as QSG_RHI_BACKEND=opengl names it"), 1)
      << kept.output.toStdString();
}

// A polite end signal ends the program with 0: through the application
// when it takes the request, else by the host's own close.
TEST_F(ProgramTest, AnEndSignalEndsTheProgramThroughItsWindow) {
  qel::testing::EnsureApplication();
  struct Case {
    const char* mode;
    int signal;
    bool taken;
  };
  for (const Case& c : {Case{"--stay", SIGTERM, false}, Case{"--take-end", SIGHUP, true}}) {
    SCOPED_TRACE(c.mode);
    QProcess process;
    qel::testing::Tie(process);
    process.setProcessEnvironment(Environment("offscreen"));
    process.start(QDir(install_.path()).filePath("qel"), {c.mode});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray output;
    // The report comes once the window is shown and the channels answered.
    ASSERT_TRUE(qel::testing::RunUntil([&] {
      output += process.readAllStandardOutput();
      return output.contains("\"coreVersion\"") || process.state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(process.state(), QProcess::Running) << output.toStdString();
    ASSERT_EQ(kill(pid_t(process.processId()), c.signal), 0);
    ASSERT_TRUE(process.waitForFinished(qel::testing::kHangGuardMs));
    output += process.readAllStandardOutput();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_EQ(output.contains("end request taken"), c.taken) << output.toStdString();
  }
}

TEST_F(ProgramTest, MissingApplicationEndsWithOne) {
  ASSERT_TRUE(QFile::remove(QDir(install_.path()).filePath("data/app.so")));
  EXPECT_EQ(Start(Environment("offscreen")).exit_code, 1);
}

}  // namespace
