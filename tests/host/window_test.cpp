/*
 * Tests the host without the full program: plugin registration order, the title-bar choice made
 * from the registry's theme value, and the window's life from creation to close. The plugin test
 * passes a recording registry that forwards each request to a real engine. The window tests run
 * the probe application or the real one on the application's own event loop, and that loop only
 * returns once the window has closed. Each test first makes sure a QGuiApplication exists, because
 * the windows and the engine need one.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>

#include <optional>

#include "host/plugin_registrant.h"
#include "host/system_theme.h"
#include "host/vantle_window.h"
#include "support/console_capture/console_capture.h"
#include "support/event_loop/run_until.h"
#include "uiengine/app_channels.h"

namespace qel::host {
namespace {

using qel::testing::Await;

// Keeps the plugin names in the order the registrar is asked for them, and forwards each request
// so registration still reaches the engine.
class RecordingRegistry : public PluginRegistry {
 public:
  explicit RecordingRegistry(UieEngineRef engine) : engine_(engine) {}
  UieRegistrarRef GetRegistrarForPlugin(const char* plugin_name) override {
    // The name is recorded before the engine is asked, so it is kept whatever the engine returns.
    names.emplace_back(plugin_name);
    return UieEngineGetRegistrarForPlugin(engine_, plugin_name);
  }
  std::vector<std::string> names;

 private:
  UieEngineRef engine_;
};

TEST(PluginRegistration, FixedOrderWithTheTunnelEngineFirst) {
  qel::testing::EnsureApplication<QGuiApplication>();
  UieEngineRef engine = UieEngineCreate();
  RecordingRegistry registry(engine);
  RegisterAllPlugins(registry);
  EXPECT_EQ(registry.names,
            (std::vector<std::string>{"TarnlibCApi", "NetworkConnectivityPlugin",
                                      "FirebaseCorePluginCApi", "ScreenInfoPlugin",
                                      "ErrorReportingPlugin", "SystemTrayPlugin",
                                      "UrlLauncherPlugin", "WindowManagerPlugin"}));
  // The engine's channel exists once registration is over.
  const auto version = Await(uie::AppMethodChannel(
                                 uie::BinaryMessenger(UieEngineGetAppMessenger(engine)),
                                 "vantle_v2ray_client")
                                 .invokeMethod("getCoreVersion"));
  // Await rethrows an error from the channel call or throws on a timeout, so a missing channel
  // fails the test rather than hanging it.
  EXPECT_EQ(version, uie::EncodableValue("windows-bundled"));
  // Handles the events the channel call queued before the engine they belong to is destroyed.
  qel::testing::Settle();
  UieEngineDestroy(engine);
}

TEST(SystemTheme, LightThemeValueDecidesTheTitleBar) {
  qel::testing::EnsureApplication<QGuiApplication>();
  struct Case {
    std::optional<uint32_t> light;
    QVariant expected;
  };
  // A stored 0 gives a dark title bar (true) and 1 a light one (false); with no value written, the
  // property stays an invalid QVariant, so nothing is set.
  for (const Case& c : {Case{0, true}, Case{1, false}, Case{std::nullopt, QVariant()}}) {
    // A fresh folder per case serves as the registry root, so a value written in one case cannot
    // reach the next.
    QTemporaryDir folder;
    const tarn::os::Registry registry(folder.path().toStdString());
    if (c.light)
      ASSERT_TRUE(registry.Write(tarn::os::Hive::kCurrentUser, kPersonalizeKey,
                                 kAppsUseLightTheme, *c.light));
    QWindow window;
    ApplySystemTheme(&window, registry);
    EXPECT_EQ(window.property(kDarkTitleBarProperty), c.expected);
  }
}

TEST(VantleWindowTest, StaysHiddenUntilTheFirstFrameAndEndsWithZeroOnClose) {
  qel::testing::EnsureApplication<QGuiApplication>();
  // The count is taken relative to its value on entry, because other tests in the same process may
  // already have windows alive.
  const int windows_before = Win32Window::live_windows();
  auto window = std::make_unique<VantleWindow>(UiProject{"", "", PROBE_APP_PATH, {"a", "b c"}});
  ASSERT_TRUE(window->CreateNativeWindow("QEL", QPoint(10, 10), {472, 844}));
  window->SetExitOnClose(true);
  ASSERT_NE(window->surface(), nullptr);
  // The surface exists as soon as it is created but stays hidden until the first frame.
  EXPECT_FALSE(window->surface()->isVisible());
  EXPECT_EQ(window->surface()->title(), "QEL");
  EXPECT_EQ(UieGetRootAncestor(window->child_handle()), window->window_handle());
  EXPECT_EQ(Win32Window::live_windows(), windows_before + 1);
  // The handle is copied now so it can still be checked after the close has torn the window down.
  const UieWindowHandle handle = window->window_handle();
  // The probe application closes the window once it has been shown.
  EXPECT_EQ(QGuiApplication::exec(), 0);
  EXPECT_EQ(window->view_controller(), nullptr) << "the engine is shut down on close";
  // After the close the native handle is no longer a window, yet the VantleWindow object lives on;
  // the live count drops only at reset below.
  EXPECT_FALSE(UieIsWindow(handle));
  window.reset();
  EXPECT_EQ(Win32Window::live_windows(), windows_before);
}

// The application runs once per process: this is also where its font is
// checked. It sets the theme's font at start; the window must not take that
// for the machine's fonts changing and put the system's font back.
TEST(VantleWindowTest, TheRealApplicationDrawsItsFirstScreenWithoutWarningsAndCloses) {
  qel::testing::EnsureApplication<QGuiApplication>();
  qel::testing::ConsoleLines console;
  VantleWindow window(UiProject{APP_ASSETS_PATH, "", APP_PATH, {}});
  ASSERT_TRUE(window.CreateNativeWindow("QEL", QPoint(10, 10), {472, 844}));
  window.SetExitOnClose(true);
  QQuickWindow* surface = window.surface();
  bool drawn = false;
  QSize minimum;
  std::optional<QFont> font;
  QObject::connect(surface, &QQuickWindow::frameSwapped, surface, [&] {
    // frameSwapped fires for every frame, and only the first one is used.
    if (drawn) return;
    drawn = true;
    minimum = surface->minimumSize();
    // Every event posted until the first frame, the font change among
    // them, has been handled by the next turn.
    QTimer::singleShot(0, surface, [&] {
      // The font is read before the close so the application's start-up font is seen, not anything
      // that follows the close.
      font = QGuiApplication::font();
      surface->close();
    });
  });
  EXPECT_EQ(QGuiApplication::exec(), 0);
  EXPECT_TRUE(drawn);
  EXPECT_EQ(minimum, QSize(420, 640));
  // ConsoleLines counts warnings and worse but leaves out qt.qpa notes, so the platform's remarks
  // about the machine do not fail the test.
  EXPECT_EQ(console.warnings(), std::vector<std::string>{});
  ASSERT_TRUE(font.has_value());
  // QFontInfo gives the family that was actually resolved, not merely the one requested.
  EXPECT_EQ(QFontInfo(*font).family(), "Roboto");
  EXPECT_EQ(font->pixelSize(), 14);
}

TEST(VantleWindowTest, CreationFailsWhenTheApplicationCannotBeLoaded) {
  qel::testing::EnsureApplication<QGuiApplication>();
  VantleWindow window(UiProject{"", "", "/nonexistent/app.so", {}});
  // A path that cannot be loaded makes creation return false.
  EXPECT_FALSE(window.CreateNativeWindow("QEL", QPoint(10, 10), {472, 844}));
}

}  // namespace
}  // namespace qel::host
