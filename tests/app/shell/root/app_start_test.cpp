// The application's start in this process, with a collector that never
// answers: the window is ready while the queued report is still being sent.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/services/errors/report_queue.h"
#include "app/services/storage/storage_paths.h"
#include "app/wiring/app_start.h"
#include "support/console_capture/console_capture.h"
#include "support/event_loop/run_until.h"
#include "support/report_collector/report_collector.h"
#include "support/temp_dir/temp_dir.h"

namespace qel {
namespace {

TEST(AppStart, TheWindowIsReadyWhileAQueuedReportIsStillOnItsWay) {
  testing::EnsureApplication<QGuiApplication>();
  testing::ConsoleLines console;
  testing::TempDir root;
  // The root is set before the queue is made, so the report is written under the temporary folder
  // where the start looks for it.
  storage_paths::setRoot(QString::fromStdString(root.path().string()));
  testing::ReportCollector collector;
  // Silent, the collector counts the request but does not answer it, so the report's send stays
  // pending.
  collector.setSilent(true);
  ReportQueue(storage_paths::dataFolder() + "/error_reports")
      .push("0123456789abcdef0123456789abcdef", "{\"event_id\":\"0123456789abcdef0123456789abcdef\"}\n");

  UieEngineRef channels = UieEngineCreate();
  {
    QQmlEngine engine;
    QQuickWindow window;
    bool ready = false;
    // The callback gets &ready as its void* and sets it; ready being true right after
    // startApplication returns shows the window was reported ready during the start.
    const UieAppContext context{UieEngineGetAppMessenger(channels),
                                QEL_ASSET_FOLDER,
                                0,
                                nullptr,
                                &engine,
                                &window,
                                [](void* flag) { *static_cast<bool*>(flag) = true; },
                                &ready};
    EXPECT_EQ(startApplication(context, collector.dsn()), 0);
    EXPECT_TRUE(ready);
    // One request arrives while bodies stays empty, which shows the window became ready before the
    // send finished.
    EXPECT_TRUE(testing::RunUntil([&] { return collector.received() == 1; }));
    EXPECT_TRUE(collector.bodies().empty()) << "the send is still pending";
    EXPECT_EQ(window.minimumSize(), QSize(420, 640));
    const auto* rootView = window.contentItem()->findChild<QQuickItem*>("rootView");
    ASSERT_NE(rootView, nullptr);
    EXPECT_EQ(rootView->size(), window.contentItem()->size());
    // Pending events run out here, while the engine and window still exist.
    testing::Settle();
  }
  collector.setSilent(false);
  UieEngineDestroy(channels);
  // No warnings may appear on the console during the start or the teardown.
  EXPECT_EQ(console.warnings(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qel
