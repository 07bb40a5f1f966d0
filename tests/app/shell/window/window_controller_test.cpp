// The window controller on a real Qt window, offscreen: the close that a
// prevented window turns into an event, the host's own road for a real
// close, and the window's states. (The offscreen platform does not move
// focus, so focus events are not seen here.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QQuickWindow>

#include <memory>
#include <string>
#include <vector>

#include "app/shell/window_controller.h"
#include "uiengine/uiengine.h"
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

class Recorder : public WindowListener {
 public:
  std::vector<std::string> events;
  void onWindowFocus() override { events.push_back("focus"); }
  void onWindowBlur() override { events.push_back("blur"); }
  void onWindowMinimize() override { events.push_back("minimize"); }
  void onWindowRestore() override { events.push_back("restore"); }
  void onWindowClose() override { events.push_back("close"); }
  void onWindowEndRequest() override { events.push_back("end"); }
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

// The host offers the system's request to end to the surface, and closes
// its window itself when nothing took it.
TEST_F(WindowControllerTest, AnEndRequestIsTakenOnlyWhileClosingIsPrevented) {
  const auto offer = [this] {
    QEvent request(QEvent::Type(UIE_END_REQUEST_EVENT));
    request.setAccepted(false);
    QCoreApplication::sendEvent(&window, &request);
    return request.isAccepted();
  };
  controller->setPreventClose(true);
  EXPECT_TRUE(offer());
  EXPECT_EQ(recorder.events, std::vector<std::string>{"end"});

  controller->setPreventClose(false);
  EXPECT_FALSE(offer());
  EXPECT_EQ(recorder.events, std::vector<std::string>{"end"});
  EXPECT_EQ(host.closes, 0) << "the host closes, not the controller";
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

}  // namespace
}  // namespace qel::testing
