// The application's start sends the dumps a crash left, without waiting for
// them: a program of its own, so that the start meets a fresh process.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>

#include <nlohmann/json.hpp>

#include "app/core/v2ray/vantle_v2ray_method_channel.h"
#include "app/services/storage/storage_paths.h"
#include "app/wiring/app_start.h"
#include "support/event_loop/run_until.h"
#include "support/report_collector/report_collector.h"
#include "support/scripted_engine/scripted_engine.h"
#include "support/temp_dir/temp_dir.h"

namespace qel {
namespace {

using uie::EncodableList;

// The start is expected to return 0 without waiting for the upload; the test learns that the flush
// ended only when the scripted host receives a deleteCrashDumps call.
TEST(AppStart, FlushesTheDumpsOfAnEarlierCrash) {
  testing::EnsureApplication<QGuiApplication>();
  testing::TempDir root;
  // Every path the app derives from storage_paths now lies in the temporary folder, the crash
  // folder included; the last line sets the root back to empty.
  storage_paths::setRoot(QString::fromStdString(root.path().string()));
  const QString folder = QString::fromStdString((root.path() / "crashes").string());
  QDir().mkpath(folder);
  const std::string dump = (folder + "/crash-20250101-120000-42-0xE0514C02.dmp").toStdString();
  QFile file(QString::fromStdString(dump));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The dump holds only four bytes, so the message, pid and timestamp checked at the end can come
  // only from the file's name.
  file.write("MDMP");
  file.close();

  testing::ReportCollector collector;
  testing::ScriptedEngine channels;
  const char* engine = MethodChannelVantleV2ray::kMethodChannel;
  // getCrashDumps answers with this one path, so exactly one report is expected; deleteCrashDumps
  // answers with an empty value.
  channels.succeed(engine, "getCrashDumps", EncodableList{dump});
  channels.succeed(engine, "deleteCrashDumps", uie::EncodableValue());
  {
    // The QML engine and window live in this block, so both are destroyed before the collector's
    // bodies are read.
    QQmlEngine qml;
    QQuickWindow window;
    const UieAppContext context{channels.app().raw(), QEL_ASSET_FOLDER, 0, nullptr, &qml, &window,
                                [](void*) {}, nullptr};
    EXPECT_EQ(startApplication(context, collector.dsn()), 0);
    // RunUntil drives the event loop until deleteCrashDumps has been called, and Settle then lets
    // whatever is still queued run.
    ASSERT_TRUE(testing::RunUntil([&] { return !channels.argumentsOf("deleteCrashDumps").empty(); }));
    testing::Settle();
  }
  ASSERT_EQ(collector.bodies().size(), 1u);
  const auto event = nlohmann::json::parse(testing::parseEnvelope(collector.bodies()[0]).items.at(0).payload);
  EXPECT_EQ(event.at("message").at("formatted"), "Native crash in Windows host (pid=42): QEL_CRT_INVALID_PARAMETER");
  EXPECT_EQ(event.at("timestamp"), "2025-01-01T12:00:00.000Z");
  storage_paths::setRoot(QString());
}

}  // namespace
}  // namespace qel
