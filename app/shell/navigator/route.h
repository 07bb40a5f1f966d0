// A route as data: what the navigator keeps for each entry of its stack and
// what the route host draws.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace qel {

class Navigator;
struct RouteSpec;
struct RouteResultSlot;

using RouteId = qint64;

// How a person may close a route without a control of its own.
struct DismissRules {
  bool tapOutside = false;  // a tap on the barrier
  bool back = true;         // Escape or the back key
  bool drag = false;        // dragging a sheet down
};

// One entry of the navigator's stack. Its id is never used again by the same
// navigator, so a late close by id finds nothing instead of another route.
class Route : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("routes are made by the navigator")
  Q_PROPERTY(qint64 routeId READ id CONSTANT)
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(Kind kind READ kind CONSTANT)
  Q_PROPERTY(QUrl view READ view CONSTANT)
  Q_PROPERTY(QObject* model READ model CONSTANT)
  Q_PROPERTY(QColor barrierColor READ barrierColor CONSTANT)
  Q_PROPERTY(bool overlay READ overlay CONSTANT)
  Q_PROPERTY(bool dragDismissible READ dragDismissible CONSTANT)
  Q_PROPERTY(bool current READ current NOTIFY placeChanged)
  Q_PROPERTY(bool covered READ covered NOTIFY placeChanged)

 public:
  enum Kind { Page, FullScreenDialog, Sheet, Dialog };
  Q_ENUM(Kind)
  enum DismissBy { TapOutside, Back, Drag };
  Q_ENUM(DismissBy)

  Route(Navigator& navigator, RouteId id, RouteSpec&& spec);
  ~Route() override;

  RouteId id() const { return id_; }
  QString name() const { return name_; }
  Kind kind() const { return kind_; }
  QUrl view() const { return view_; }
  QObject* model() const { return model_.get(); }
  QColor barrierColor() const { return barrier_; }
  // Sheets and dialogs are drawn over the routes below them.
  bool overlay() const { return kind_ == Sheet || kind_ == Dialog; }
  bool dragDismissible() const { return dismiss_.drag; }
  bool current() const { return current_; }
  // A page or full-screen dialog lies above: the route keeps its state but
  // need not be drawn.
  bool covered() const { return covered_; }
  // Still in the navigator's stack.
  bool active() const { return active_; }

  // Whether a person's gesture may close it: its rules, then its veto.
  bool allows(DismissBy how) const;
  bool vetoesPop() const;

  // Closes this route with `result`, once; later calls do nothing.
  Q_INVOKABLE bool close(const QVariant& result = {});
  // A person's gesture (a DismissBy): closes the route when it allows it.
  Q_INVOKABLE bool dismiss(int how);
  // The route host reports the view it made, so the model outlives it.
  Q_INVOKABLE void viewCreated(QObject* view);

 signals:
  void placeChanged();

 private:
  friend class Navigator;
  void setPlace(bool current, bool covered);
  // Out of the stack: hands `result` to a waiting caller, then lets the
  // route (and its model) go once its view is gone.
  void retire(const QVariant& result);

  QPointer<Navigator> navigator_;
  RouteId id_;
  QString name_;
  Kind kind_;
  QUrl view_;
  std::unique_ptr<QObject> model_;
  DismissRules dismiss_;
  QColor barrier_;
  std::function<bool()> popVeto_;
  std::shared_ptr<RouteResultSlot> result_;
  QPointer<QObject> viewItem_;
  bool current_ = false;
  bool covered_ = false;
  bool active_ = true;
};

// What a route is before it is pushed. The navigator owns the model from the
// push on and destroys it only after the view that binds to it is gone.
struct RouteSpec {
  QString name;
  Route::Kind kind = Route::Page;
  QUrl view;  // a QML file of module Qel, e.g. qrc:/qt/qml/Qel/screens/x/X.qml
  std::unique_ptr<QObject> model;
  DismissRules dismiss;
  QColor barrier = Qt::transparent;
  // Asked before Escape, back or a gesture closes the route; true keeps it.
  // Closing by a control (pop, close, remove) does not ask.
  std::function<bool()> popVeto;

  // A full page with a control that leaves it; Escape or back pops it too.
  static RouteSpec page(QString name, QUrl view, std::unique_ptr<QObject> model = {});
  // A full page that only its own road leaves (no back control): Escape and
  // back leave it standing, as a page beneath it is no way back.
  static RouteSpec pinnedPage(QString name, QUrl view, std::unique_ptr<QObject> model = {});
  // A modal bottom sheet over the modal barrier; a tap outside, Escape and
  // dragging it down close it unless it is not `dismissible`.
  static RouteSpec sheet(QString name, QUrl view, std::unique_ptr<QObject> model = {},
                         bool dismissible = true);
  // A centred dialog over the modal barrier; a tap outside and Escape close
  // it unless it is not `dismissible`.
  static RouteSpec dialog(QString name, QUrl view, std::unique_ptr<QObject> model = {},
                          bool dismissible = true);
};

// Black at 54 % opacity, behind modal sheets and dialogs.
QColor modalBarrierColor();

}  // namespace qel
