// The tray controller on real Qt objects, offscreen, where no tray host
// runs: the menu is built and answers, the icon cannot show.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/platform/tray_controller.h"
#include "support/event_loop/run_until.h"

namespace qel::testing {
namespace {

class Recorder : public TrayListener {
 public:
  std::vector<std::string> events;
  void onTrayMenuItemClick(const QString& key) override { events.push_back("tray:" + key.toStdString()); }
};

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
