// A view of module Qel in an offscreen window of 472 x 844, on an engine set
// up as the program sets up its own. Finds items by objectName, reads what a
// person would see, clicks and types, and fails the running test on any QML
// warning. grab(state) writes <build>/screenshots/<suite>/<state>.png.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class QQuickItem;

namespace qel::testing {

// A plain page on the background colour, to stand below the route a test
// shows.
inline QUrl basePageUrl() { return QUrl::fromLocalFile(QStringLiteral(QEL_HARNESS_VIEWS "/BasePage.qml")); }

class ViewHarness {
 public:
  static constexpr int kWidth = 472;
  static constexpr int kHeight = 844;
  static constexpr int kMinimumWidth = 420;
  static constexpr int kMinimumHeight = 640;

  // `suite` names the screenshot folder.
  explicit ViewHarness(QString suite);
  ~ViewHarness();
  ViewHarness(const ViewHarness&) = delete;
  ViewHarness& operator=(const ViewHarness&) = delete;

  // Loads the module's file at `path` (below app/, e.g.
  // "shell/navigator/RouteHost.qml") with the given initial properties
  // (required ones among them) and fills the window with it. Throws when it
  // does not load. A second load replaces the first view.
  QQuickItem* load(const QString& path, const QVariantMap& properties = {});
  // The same for a view at any URL (a test's own QML file that imports Qel).
  QQuickItem* loadUrl(const QUrl& url, const QVariantMap& properties = {});
  // The same with the view's `required property QtObject model`.
  QQuickItem* loadWithModel(const QString& path, QObject* model);

  QQmlEngine& engine() { return *engine_; }
  QQuickWindow& window() { return *window_; }
  QQuickItem* root() const { return root_; }

  // The object of that objectName in the view (visible or not); throws
  // std::runtime_error when there is none.
  QObject* find(const QString& objectName) const;
  QQuickItem* item(const QString& objectName) const;
  // The same below `scope` only (e.g. one route of a route host).
  QQuickItem* itemIn(const QString& scope, const QString& objectName) const;
  bool has(const QString& objectName) const;

  QVariant read(const QString& objectName, const char* property) const;
  QString text(const QString& objectName) const;
  QColor color(const QString& objectName) const;
  // Visible on screen: the item and all its parents are visible.
  bool visible(const QString& objectName) const;
  QString accessibleName(const QString& objectName) const;
  QString accessibleDescription(const QString& objectName) const;

  // A left click in the middle of the item, or at a window point.
  void click(const QString& objectName);
  void clickAt(QPointF windowPoint);
  // A left-button drag between two window points, in even steps, as a
  // person's hand moves.
  void drag(QPointF from, QPointF to);
  // Keys go to the window's focused item.
  void type(const QString& text);
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

  void resize(int width, int height);
  // Turns the event loop until nothing is left queued (and frames are
  // drawn) and no route of the view's route host is moving in or out.
  void settle();
  // Renders the window and writes build/screenshots/<suite>/<state>.png;
  // answers the file's path.
  QString grab(const QString& state);
  // grab(state) at 472 x 844, then grab(state + "-420x640") at the window's
  // minimum size; the window is 472 x 844 again afterwards.
  void grabBothSizes(const QString& state);

 private:
  QString suite_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QQmlEngine> engine_;
  QQuickItem* root_ = nullptr;
  // The view's route host, when it has one.
  QPointer<QObject> routeHost_;
};

}  // namespace qel::testing
