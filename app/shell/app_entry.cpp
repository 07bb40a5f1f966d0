// The application's entry point, called by the UI engine once every channel
// of the host exists.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>
#include <exception>

#include "app/services/platform/app_messenger.h"
#include "app/shell/shell_engine.h"
#include "uiengine/uiengine.h"

namespace {

// The root view, compiled into the Qt resource system.
constexpr char kRootView[] = "qrc:/qt/qml/Qel/shell/RootView.qml";

// Creates the root view synchronously and fits it to the window's content item. When the result is
// not a QQuickItem, it prints the component's errors, deletes whatever was made and returns null.
QQuickItem* LoadRootView(QQmlEngine& engine, QQuickWindow& window) {
  QQmlComponent component(&engine, QUrl(QString::fromLatin1(kRootView)));
  QObject* made = component.create();
  auto* root = qobject_cast<QQuickItem*>(made);
  if (root == nullptr) {
    std::fprintf(stderr, "app: %s\n", component.errorString().toLocal8Bit().constData());
    delete made;
    return nullptr;
  }
  // The QObject parent gives ownership of the view to the content item; the visual parent makes
  // the view drawn.
  root->setParent(window.contentItem());
  root->setParentItem(window.contentItem());
  root->setSize(window.contentItem()->size());
  // The view follows later resizes; with root as context, these connections end when root is
  // deleted.
  QObject::connect(window.contentItem(), &QQuickItem::widthChanged, root,
                   [root, &window] { root->setWidth(window.contentItem()->width()); });
  QObject::connect(window.contentItem(), &QQuickItem::heightChanged, root,
                   [root, &window] { root->setHeight(window.contentItem()->height()); });
  return root;
}

}  // namespace

// Exit codes: 1 without an engine or window, 3 when engine setup throws, 2 when the root view
// fails. It returns 0 only after root_ready has been called on a loaded view.
extern "C" __attribute__((visibility("default"))) int uie_app_main(const UieAppContext* context) {
  auto* engine = static_cast<QQmlEngine*>(context->qml_engine);
  auto* window = static_cast<QQuickWindow*>(context->surface);
  if (engine == nullptr || window == nullptr) return 1;
  try {
    qel::setUpShellEngine(*engine, QString::fromUtf8(context->assets_path));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "app: %s\n", error.what());
    return 3;
  }
  qel::app_messenger::install(context->messenger);
  if (LoadRootView(*engine, *window) == nullptr) return 2;
  context->root_ready(context->context);
  return 0;
}
