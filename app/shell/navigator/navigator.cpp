#include "app/shell/navigator/navigator.h"

#include <algorithm>

#include "app/shell/navigator/route_result.h"

namespace qel {

Navigator::Navigator(QObject* parent) : QAbstractListModel(parent) {}

Navigator::~Navigator() {
  // Observers and views are told nothing more; the routes complete empty as
  // they are destroyed with this object.
  observers_.clear();
  for (Route* route : stack_) route->active_ = false;
  stack_.clear();
}

Route* Navigator::make(RouteSpec&& spec) { return new Route(*this, nextId_++, std::move(spec)); }

RouteId Navigator::push(RouteSpec spec) {
  Route* previous = top();
  Route* route = make(std::move(spec));
  insertAt(depth(), route);
  tell([&](NavigatorObserver& o) { o.didPush(*route, previous); });
  return route->id();
}

RouteId Navigator::pushNamed(const QString& name, const QVariant& arguments) {
  if (!table_.has(name)) return 0;
  return push(table_.build(name, arguments));
}

QCoro::Task<QVariant> Navigator::pushForResult(RouteSpec spec) {
  const RouteId id = push(std::move(spec));
  // The awaiter holds the slot, not the route: the route may be gone, and
  // this navigator with it, by the time the result arrives.
  co_return co_await RouteResultAwaiter(route(id)->result_);
}

RouteId Navigator::replace(RouteSpec spec, const QVariant& result) {
  if (stack_.empty()) return push(std::move(spec));
  Route* route = make(std::move(spec));
  Route* old = stack_.back();
  // The new route is in place before the old one goes, so the host never
  // draws an empty stack.
  insertAt(depth(), route);
  takeAt(depth() - 2, result);
  tell([&](NavigatorObserver& o) { o.didReplace(*route, *old); });
  return route->id();
}

RouteId Navigator::pushRemovingAll(RouteSpec spec) {
  Route* route = make(std::move(spec));
  insertAt(depth(), route);
  while (depth() > 1) {
    Route* gone = stack_.front();
    takeAt(0, {});
    tell([&](NavigatorObserver& o) { o.didRemove(*gone, nullptr); });
  }
  tell([&](NavigatorObserver& o) { o.didPush(*route, nullptr); });
  return route->id();
}

bool Navigator::pop(const QVariant& result) { return closeAt(depth() - 1, result, Way::Pop); }

bool Navigator::maybePop() {
  Route* route = top();
  if (route == nullptr || route->vetoesPop()) return false;
  return pop();
}

bool Navigator::close(RouteId id, const QVariant& result) {
  const int row = rowOf(id);
  return closeAt(row, result, row == depth() - 1 ? Way::Pop : Way::Remove);
}

bool Navigator::remove(RouteId id) {
  const int row = rowOf(id);
  return closeAt(row, {}, row == depth() - 1 ? Way::Pop : Way::Remove);
}

bool Navigator::back() {
  Route* route = top();
  return route != nullptr && dismiss(route->id(), Route::Back);
}

bool Navigator::dismiss(RouteId id, Route::DismissBy how) {
  Route* route = this->route(id);
  if (route == nullptr || !route->allows(how)) return false;
  return remove(id);
}

bool Navigator::closeAt(int row, const QVariant& result, Way way) {
  // The last route stays: something is always drawn.
  if (row < 0 || depth() < 2) return false;
  Route* route = stack_[row];
  takeAt(row, result);
  Route* previous = row > 0 ? stack_[row - 1] : nullptr;
  if (way == Way::Pop)
    tell([&](NavigatorObserver& o) { o.didPop(*route, previous); });
  else
    tell([&](NavigatorObserver& o) { o.didRemove(*route, previous); });
  return true;
}

void Navigator::insertAt(int row, Route* route) {
  beginInsertRows({}, row, row);
  stack_.insert(stack_.begin() + row, route);
  endInsertRows();
  updatePlaces();
  emit depthChanged();
}

void Navigator::takeAt(int row, const QVariant& result) {
  Route* route = stack_[row];
  beginRemoveRows({}, row, row);
  stack_.erase(stack_.begin() + row);
  endRemoveRows();
  updatePlaces();
  emit depthChanged();
  // Retired last: the route object stays valid for the observers of this
  // turn and is deleted later.
  route->retire(result);
}

void Navigator::updatePlaces() {
  bool pageAbove = false;
  for (int row = depth() - 1; row >= 0; --row) {
    Route* route = stack_[row];
    route->setPlace(row == depth() - 1, pageAbove);
    if (!route->overlay()) pageAbove = true;
  }
}

int Navigator::rowOf(RouteId id) const {
  const auto found =
      std::find_if(stack_.begin(), stack_.end(), [id](Route* r) { return r->id() == id; });
  return found == stack_.end() ? -1 : static_cast<int>(found - stack_.begin());
}

bool Navigator::isActive(RouteId id) const { return rowOf(id) >= 0; }

Route* Navigator::route(RouteId id) const {
  const int row = rowOf(id);
  return row < 0 ? nullptr : stack_[row];
}

Route* Navigator::top() const { return stack_.empty() ? nullptr : stack_.back(); }

std::vector<Route*> Navigator::routes() const { return stack_; }

void Navigator::addObserver(NavigatorObserver* observer) { observers_.push_back(observer); }

void Navigator::removeObserver(NavigatorObserver* observer) {
  std::erase(observers_, observer);
}

template <typename Call>
void Navigator::tell(Call call) {
  // A copy: an observer may remove itself while it is told.
  const auto observers = observers_;
  for (NavigatorObserver* observer : observers) call(*observer);
}

int Navigator::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : depth();
}

QVariant Navigator::data(const QModelIndex& index, int role) const {
  if (role != RouteRole || !index.isValid() || index.row() >= depth()) return {};
  return QVariant::fromValue(stack_[index.row()]);
}

QHash<int, QByteArray> Navigator::roleNames() const { return {{RouteRole, "route"}}; }

}  // namespace qel
