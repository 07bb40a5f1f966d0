#include "app/wiring/app_start.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "app/core/messenger/app_messenger.h"
#include "app/services/api/app_info.h"
#include "app/services/async/spawn.h"
#include "app/services/diagnostics/crash_reporters.h"
#include "app/services/errors/error_reporter.h"
#include "app/services/storage/preferences.h"
#include "app/services/storage/storage_paths.h"
#include "app/shell/product_qel.h"
#include "app/shell/report_setup.h"
#include "app/shell/shell_app_state.h"
#include "app/shell/shell_engine.h"
#include "app/shell/window_controller.h"
#include "app/wiring/shell_routes.h"

namespace qel {
namespace {

constexpr char kRootView[] = "qrc:/qt/qml/Qel/shell/RootView.qml";
constexpr int kMinimumWidth = 420;
constexpr int kMinimumHeight = 640;

void fail(const QString& what) { std::fprintf(stderr, "app: %s\n", what.toLocal8Bit().constData()); }

// The application for the life of the QML engine, whose child it is, so it
// outlives every view bound to it: the messenger's application end, then
// the root view's product and state. It goes in the opposite order while the
// engine and its plug-ins still live: the state first, since its routes use
// the product's services until they are gone, then the product, then the
// messenger, withdrawn with everything made over it for the process (the
// tunnel client and its status subscription among them), so that nothing of
// the application is left to the exit handlers. Every end of the program
// takes the window, and the application with it, before the process ends
// without its exit handlers: what the preferences still hold back is saved
// last.
class ShellApp : public QObject {
 public:
  ShellApp(QObject* parent, UieMessengerRef messenger) : QObject(parent) {
    app_messenger::install(messenger);
  }
  ~ShellApp() override {
    state_.reset();
    product_.reset();
    app_messenger::install(nullptr);
    try {
      Preferences::instance().flush();
    } catch (const std::exception& error) {
      fail(QString::fromUtf8(error.what()));
    }
  }
  ShellAppState& makeState() {
    product_.emplace();
    ShellAppState& state = state_.emplace(*product_);
    addShellRoutes(state);
    return state;
  }

 private:
  std::optional<ProductQel> product_;
  std::optional<ShellAppState> state_;
};

QQuickItem* loadRootView(QQmlEngine& engine, QQuickWindow& window, ShellAppState& state) {
  QQmlComponent component(&engine, QUrl(QString::fromLatin1(kRootView)));
  QObject* made = component.createWithInitialProperties({{"shell", QVariant::fromValue(&state)}});
  auto* root = qobject_cast<QQuickItem*>(made);
  if (root == nullptr) {
    fail(component.errorString());
    delete made;
    return nullptr;
  }
  root->setParent(window.contentItem());
  root->setParentItem(window.contentItem());
  root->setSize(window.contentItem()->size());
  QObject::connect(window.contentItem(), &QQuickItem::widthChanged, root,
                   [root, &window] { root->setWidth(window.contentItem()->width()); });
  QObject::connect(window.contentItem(), &QQuickItem::heightChanged, root,
                   [root, &window] { root->setHeight(window.contentItem()->height()); });
  return root;
}

int runShell(const UieAppContext& context, QQmlEngine& engine, QQuickWindow& window, ShellApp& app) {
  setUpShellEngine(engine, QString::fromUtf8(context.assets_path),
                   storage_paths::cacheFolder() + QStringLiteral("/blur"));
  WindowController(window).setMinimumSize(kMinimumWidth, kMinimumHeight);
  AppInfo::init();
  spawn(DaemonCrashReporter::flush(), "daemon crash reports");
  spawn(WindowsCrashReporter::flush(), "native crash reports");
  ShellAppState& state = app.makeState();
  state.window().attach(window);
  if (loadRootView(engine, window, state) == nullptr) return 2;
  state.build();
  context.root_ready(context.context);
  return 0;
}

}  // namespace

int startApplication(const UieAppContext& context, std::string errorReportDsn) {
  auto* engine = static_cast<QQmlEngine*>(context.qml_engine);
  auto* window = static_cast<QQuickWindow*>(context.surface);
  if (engine == nullptr || window == nullptr) return 1;
  auto* app = new ShellApp(engine, context.messenger);
  spawn(ErrorReporter::instance().init(qelReportOptions(stampedVersion(), std::move(errorReportDsn))),
        "error reporting start");
  try {
    return runShell(context, *engine, *window, *app);
  } catch (const std::exception& error) {
    fail(QString::fromUtf8(error.what()));
    return 3;
  }
}

}  // namespace qel
