// The window and tray controllers on real Qt objects, offscreen: the close
// that a prevented window turns into an event, the host's own road for a
// real close, the window's states, and a tray without a tray host. (The
// offscreen platform does not move focus, so focus events are not seen here.)
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QQuickWindow>

#include <memory>
#include <string>
#include <vector>

#include "app/services/platform/tray_controller.h"
#include "app/shell/window_controller.h"
#include "support/event_loop/run_until.h"

namespace qel::testing {
namespace {

// What the host's window does with a close: it takes it (and would end the
// program). Installed first, as the host installs its filter before the
// application starts.
class HostRoad : public QObject {
 public:
  int closes = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    ++closes;
    event->ignore();
    return true;
  }
};

class Recorder : public WindowListener, public TrayListener {
 public:
  std::vector<std::string> events;
  void onWindowFocus() override { events.push_back("focus"); }
  void onWindowBlur() override { events.push_back("blur"); }
  void onWindowMinimize() override { events.push_back("minimize"); }
  void onWindowRestore() override { events.push_back("restore"); }
  void onWindowClose() override { events.push_back("close"); }
  void onTrayMenuItemClick(const QString& key) override { events.push_back("tray:" + key.toStdString()); }
};

class WindowControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication<QApplication>(); }

  // The host's filter first, then the application's controller, as at start.
  WindowControllerTest() {
    window.installEventFilter(&host);
    controller = std::make_unique<WindowController>(window);
    window.resize(472, 844);
    window.show();
    controller->addListener(&recorder);
    Settle();
    recorder.events.clear();
  }

  QQuickWindow window;
  HostRoad host;
  std::unique_ptr<WindowController> controller;
  Recorder recorder;
};

TEST_F(WindowControllerTest, APreventedCloseReachesTheListenersAndAnyOtherTakesTheHostsRoad) {
  controller->setPreventClose(true);
  window.close();
  EXPECT_EQ(recorder.events, std::vector<std::string>{"close"});
  EXPECT_EQ(host.closes, 0);

  controller->setPreventClose(false);
  window.close();
  EXPECT_EQ(host.closes, 1);
  EXPECT_EQ(recorder.events, std::vector<std::string>{"close"});

  controller->setPreventClose(true);
  controller->destroy();
  EXPECT_EQ(host.closes, 2) << "destroy closes through the host even while closing was prevented";
  EXPECT_EQ(recorder.events, std::vector<std::string>{"close"});
}

TEST_F(WindowControllerTest, MinimiseHideShowAndFocusMoveTheRealWindow) {
  controller->minimize();
  Settle();
  EXPECT_EQ(window.windowState(), Qt::WindowMinimized);
  controller->show();
  Settle();
  EXPECT_EQ(window.windowState(), Qt::WindowNoState);
  EXPECT_TRUE(window.isVisible());
  const std::vector<std::string> states{"minimize", "restore"};
  std::vector<std::string> seen;
  for (const auto& event : recorder.events)
    if (event == "minimize" || event == "restore") seen.push_back(event);
  EXPECT_EQ(seen, states);

  controller->hide();
  EXPECT_FALSE(window.isVisible());
  controller->show();
  EXPECT_TRUE(window.isVisible());

  controller->removeListener(&recorder);
  recorder.events.clear();
  controller->minimize();
  Settle();
  EXPECT_TRUE(recorder.events.empty()) << "a listener that left hears nothing";
}

TEST(TrayControllerTest, WithoutATrayHostInitFailsButTheMenuIsReadable) {
  EnsureApplication<QApplication>();
  TrayController tray;
  Recorder recorder;
  tray.addListener(&recorder);
  const std::vector<TrayMenuItem> items{{"show", "Открыть"}, {"disconnect", "Отключить VPN"}, {"", ""}, {"quit", "Выход"}};
  try {
    tray.init(QStringLiteral(QEL_TRAY_ICON), QStringLiteral("QEL"), items);
    FAIL() << "offscreen has no tray host";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "no system tray is available");
  }
  EXPECT_FALSE(tray.shown());
  ASSERT_NE(tray.menu(), nullptr);
  const QList<QAction*> actions = tray.menu()->actions();
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("Открыть"));
  EXPECT_EQ(actions[0]->objectName(), QStringLiteral("show"));
  EXPECT_EQ(actions[1]->text(), QStringLiteral("Отключить VPN"));
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_EQ(actions[3]->text(), QStringLiteral("Выход"));
  actions[1]->trigger();
  EXPECT_EQ(recorder.events, std::vector<std::string>{"tray:disconnect"});

  try {
    tray.init(QStringLiteral("/nonexistent/tray_icon.ico"), QStringLiteral("QEL"), items);
    FAIL() << "no icon file";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("cannot read the tray icon"), std::string::npos);
  }
}

}  // namespace
}  // namespace qel::testing
