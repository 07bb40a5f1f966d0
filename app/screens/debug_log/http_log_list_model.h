// The request-log list of the debug screen: the shown positions of a
// snapshot of the log, each row's fields read from its entry only when the
// view asks for the row. Expansion follows the position in the shown list;
// a tap changes that one row.
#pragma once

#include <QAbstractListModel>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/debug_log/debug_log_snapshot.h"

namespace qel {

class HttpLogListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the debug screen's request-log list")

 public:
  enum Role {
    MethodRole = Qt::UserRole + 1,
    MethodColorRole,
    MethodFillRole,
    StatusRole,
    StatusColorRole,
    DurationRole,
    TimeRole,
    PathRole,
    ErrorRole,
    RequestRole,
    ResponseRole,
    ExpandedRole,
    BorderColorRole,
  };

  HttpLogListModel();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const std::shared_ptr<const DebugLogSnapshot>& snapshot() const { return snapshot_; }
  // A new log, all of it shown, nothing expanded.
  void setSnapshot(std::shared_ptr<const DebugLogSnapshot> snapshot);
  // The shown entries as positions in the snapshot; none: all of them.
  void show(std::optional<std::vector<uint32_t>> shown);
  // The shown positions as they stand, for a reader on another thread;
  // null: all of the snapshot.
  const std::shared_ptr<const std::vector<uint32_t>>& shownPositions() const { return shown_; }
  void toggle(int position);

 private:
  const DebugLogEntry& entryAt(int row) const;

  std::shared_ptr<const DebugLogSnapshot> snapshot_;
  std::shared_ptr<const std::vector<uint32_t>> shown_;
  QSet<int> expanded_;
  // The rows the view asked for last: it reads every role of a row in turn.
  mutable std::deque<std::pair<int, DebugLogEntry>> parsed_;
};

}  // namespace qel
