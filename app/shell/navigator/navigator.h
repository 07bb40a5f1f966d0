// The application's route stack. Pages, full-screen dialogs, sheets and
// dialogs share one stack; RouteHost.qml draws it (the navigator is its
// list model, one row per route, bottom first).
#pragma once

#include <QAbstractListModel>
#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

#include "app/shell/navigator/route.h"
#include "app/shell/navigator/route_table.h"

namespace qel {

// Told of every change of the stack, after it happened. `previous` is the
// route that is now next to the changed one (below it), or null.
class NavigatorObserver {
 public:
  virtual ~NavigatorObserver() = default;
  virtual void didPush(const Route& route, const Route* previous) {}
  virtual void didPop(const Route& route, const Route* previous) {}
  virtual void didRemove(const Route& route, const Route* previous) {}
  virtual void didReplace(const Route& route, const Route& old) {}
};

class Navigator : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the navigator is made by the root view")
  Q_PROPERTY(int depth READ depth NOTIFY depthChanged)

 public:
  enum Role { RouteRole = Qt::UserRole + 1 };

  explicit Navigator(QObject* parent = nullptr);
  // Every route still waited for completes empty.
  ~Navigator() override;

  // The named routes this navigator opens.
  RouteTable& table() { return table_; }
  const RouteTable& table() const { return table_; }

  RouteId push(RouteSpec spec);
  // The table's route of that name. A name the table lacks opens nothing
  // (the table would build the sign-in flow for it): answers 0 then.
  RouteId pushNamed(const QString& name, const QVariant& arguments = {});
  // Pushes and completes once, on a later turn of the event loop: with the
  // result the route is closed with, or empty when it is dismissed, removed
  // or torn down.
  QCoro::Task<QVariant> pushForResult(RouteSpec spec);
  // The top route makes way for the new one; it completes with `result`.
  RouteId replace(RouteSpec spec, const QVariant& result = {});
  // The new route becomes the only one; the others complete empty.
  RouteId pushRemovingAll(RouteSpec spec);

  // Closes the top route. The last route stays: answers false then.
  bool pop(const QVariant& result = {});
  // As pop, unless the top route's veto keeps it.
  Q_INVOKABLE bool maybePop();
  // Closes the route of that id wherever it is (a pop when it is on top).
  // A route that is gone, or the last one, is left alone: false.
  bool close(RouteId id, const QVariant& result = {});
  // Takes the route out wherever it is; it completes empty.
  bool remove(RouteId id);
  // Escape or back: a gesture on the top route.
  Q_INVOKABLE bool back();
  bool dismiss(RouteId id, Route::DismissBy how);

  bool isActive(RouteId id) const;
  Route* route(RouteId id) const;
  Route* top() const;
  int depth() const { return static_cast<int>(stack_.size()); }
  // The routes bottom first.
  std::vector<Route*> routes() const;

  void addObserver(NavigatorObserver* observer);
  void removeObserver(NavigatorObserver* observer);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void depthChanged();

 private:
  enum class Way { Pop, Remove };
  Route* make(RouteSpec&& spec);
  void insertAt(int row, Route* route);
  // Takes the route at `row` out and retires it with `result`.
  void takeAt(int row, const QVariant& result);
  bool closeAt(int row, const QVariant& result, Way way);
  int rowOf(RouteId id) const;
  void updatePlaces();
  template <typename Call>
  void tell(Call call);

  RouteTable table_;
  std::vector<Route*> stack_;
  std::vector<NavigatorObserver*> observers_;
  RouteId nextId_ = 1;
};

}  // namespace qel
