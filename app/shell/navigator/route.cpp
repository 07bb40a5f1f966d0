/*
 * Builds the specs for pages, sheets and dialogs and turns a spec into a live Route that owns its
 * model and its result slot. The navigator calls setPlace as the stack changes and retire when the
 * route leaves it. Retire completes the slot and defers deletion until the view item is destroyed.
 * The destructor completes the slot empty, which does nothing if retire already completed it.
 */
#include "app/shell/navigator/route.h"

#include "app/shell/navigator/navigator.h"
#include "app/shell/navigator/route_result.h"

namespace qel {

QColor modalBarrierColor() { return QColor::fromRgbF(0, 0, 0, 0.54f); }

RouteSpec RouteSpec::page(QString name, QUrl view, std::unique_ptr<QObject> model) {
  RouteSpec spec;
  spec.name = std::move(name);
  spec.view = std::move(view);
  spec.model = std::move(model);
  return spec;
}

RouteSpec RouteSpec::pinnedPage(QString name, QUrl view, std::unique_ptr<QObject> model) {
  RouteSpec spec = page(std::move(name), std::move(view), std::move(model));
  // Only Escape and back are turned off; tapOutside and drag keep the page defaults, both false.
  spec.dismiss.back = false;
  return spec;
}

namespace {

// Sheets and dialogs: drawn over the modal barrier.
RouteSpec overlay(RouteSpec spec, Route::Kind kind, DismissRules rules) {
  spec.kind = kind;
  spec.dismiss = rules;
  spec.barrier = modalBarrierColor();
  return spec;
}

}  // namespace

RouteSpec RouteSpec::sheet(QString name, QUrl view, std::unique_ptr<QObject> model,
                           bool dismissible) {
  // The order is tapOutside, back, drag, so a dismissible sheet allows all three gestures.
  return overlay(page(std::move(name), std::move(view), std::move(model)), Route::Sheet,
                 {dismissible, dismissible, dismissible});
}

RouteSpec RouteSpec::dialog(QString name, QUrl view, std::unique_ptr<QObject> model,
                            bool dismissible) {
  // A dialog never allows drag, whatever `dismissible` says.
  return overlay(page(std::move(name), std::move(view), std::move(model)), Route::Dialog,
                 {dismissible, dismissible, false});
}

Route::Route(Navigator& navigator, RouteId id, RouteSpec&& spec)
    : QObject(&navigator),
      navigator_(&navigator),
      id_(id),
      name_(std::move(spec.name)),
      kind_(spec.kind),
      view_(std::move(spec.view)),
      model_(std::move(spec.model)),
      dismiss_(spec.dismiss),
      barrier_(spec.barrier),
      popVeto_(std::move(spec.popVeto)),
      result_(std::make_shared<RouteResultSlot>()) {}

Route::~Route() { result_->complete({}); }

bool Route::allows(DismissBy how) const {
  // TapOutside and Back pick their own rules; every other value picks drag.
  const bool rule = how == TapOutside ? dismiss_.tapOutside
                    : how == Back     ? dismiss_.back
                                      : dismiss_.drag;
  return rule && !vetoesPop();
}

bool Route::vetoesPop() const { return popVeto_ && popVeto_(); }

bool Route::close(const QVariant& result) {
  // Retire sets active_ to false, so a second close answers false; navigator_ is a QPointer and is
  // null once the navigator is destroyed.
  return active_ && navigator_ && navigator_->close(id_, result);
}

bool Route::dismiss(int how) {
  return active_ && navigator_ && navigator_->dismiss(id_, static_cast<DismissBy>(how));
}

void Route::viewCreated(QObject* view) { viewItem_ = view; }

void Route::setPlace(bool current, bool covered) {
  // Emits only on a change, because updatePlaces calls this for every row on each insert or
  // removal.
  if (current == current_ && covered == covered_) return;
  current_ = current;
  covered_ = covered;
  emit placeChanged();
}

void Route::retire(const QVariant& result) {
  active_ = false;
  result_->complete(result);
  // The view binds to the model until it is destroyed; the route and its
  // model go on the turn after that.
  if (viewItem_)
    connect(viewItem_, &QObject::destroyed, this, &QObject::deleteLater);
  else
    deleteLater();
}

}  // namespace qel
