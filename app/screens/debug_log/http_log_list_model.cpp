/*
 * Serves the request log to a QML list: the rows are either every entry of a shared snapshot or
 * just the snapshot positions held in shown_, and an entry is parsed from the snapshot only when
 * data asks for its row. Parsed entries wait in a small cache keyed by row, because the view reads
 * every role of one row in turn. setSnapshot and show reset the model and empty that cache, and
 * setSnapshot also clears expansion. Expansion is a set of row positions that toggle flips,
 * touching only that row.
 */
#include "app/screens/debug_log/http_log_list_model.h"

#include <QColor>

#include <algorithm>

#include "app/screens/debug_log/debug_log_format.h"
#include "app/shell/shell_palette.h"

namespace qel {
namespace {

namespace fmt = debug_log_format;

// More than a window of rows, each read role by role.
constexpr size_t kParsedRows = 64;

// A missing field becomes an invalid QVariant instead of an empty string, so the view can tell
// absent text from empty text.
QVariant textOrNone(const std::optional<std::string>& text) {
  return text ? QVariant(QString::fromStdString(*text)) : QVariant();
}

}  // namespace

// Starting with a default snapshot keeps snapshot_ non-null, so rowCount can read it before any
// log is set.
HttpLogListModel::HttpLogListModel() : snapshot_(std::make_shared<DebugLogSnapshot>()) {}

int HttpLogListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(shown_ ? shown_->size() : snapshot_->size());
}

QHash<int, QByteArray> HttpLogListModel::roleNames() const {
  return {{MethodRole, "method"},         {MethodColorRole, "methodColor"}, {MethodFillRole, "methodFill"},
          {StatusRole, "status"},         {StatusColorRole, "statusColor"}, {DurationRole, "duration"},
          {TimeRole, "time"},             {PathRole, "path"},               {ErrorRole, "error"},
          {RequestRole, "request"},       {ResponseRole, "response"},       {ExpandedRole, "expanded"},
          {BorderColorRole, "borderColor"}};
}

// Linear search over at most kParsedRows cached rows. On a miss the oldest row is dropped once the
// cache is full, and the row goes through shown_ to a snapshot position: with shown_ {4, 9, 17},
// row 2 parses entry 17.
const DebugLogEntry& HttpLogListModel::entryAt(int row) const {
  const auto found = std::find_if(parsed_.begin(), parsed_.end(), [row](const auto& p) { return p.first == row; });
  if (found != parsed_.end()) return found->second;
  if (parsed_.size() == kParsedRows) parsed_.pop_front();
  const size_t position = shown_ ? (*shown_)[static_cast<size_t>(row)] : static_cast<size_t>(row);
  return parsed_.emplace_back(row, snapshot_->entry(position)).second;
}

QVariant HttpLogListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  // Expansion is answered before any parsing, so a toggle does not make the entry be read.
  if (role == ExpandedRole) return expanded_.contains(index.row());
  const DebugLogEntry& entry = entryAt(index.row());
  const ShellPalette& palette = ShellPalette::instance();
  // Only an exact "GET" gets the accent colour; any other method, an empty one included, gets the
  // warning colour.
  const QColor methodColor = entry.method == "GET" ? palette.accent() : palette.warning();
  switch (role) {
    case MethodRole: return QString::fromStdString(entry.method);
    case MethodColorRole: return methodColor;
    case MethodFillRole: return fmt::withAlpha(methodColor, 0.15);
    case StatusRole: return entry.status ? QString::number(*entry.status) : QString();
    case StatusColorRole: return fmt::toneColor(fmt::statusTone(entry.status));
    case DurationRole: return entry.dur ? QString::number(*entry.dur) + QStringLiteral("ms") : QString();
    case TimeRole: return fmt::formatTime(entry.ts);
    case PathRole: return fmt::displayPath(entry.url);
    case ErrorRole: return textOrNone(entry.err);
    case RequestRole: return textOrNone(entry.req);
    case ResponseRole: return textOrNone(entry.res);
    case BorderColorRole: return fmt::hasErrorBorder(entry) ? fmt::withAlpha(palette.error(), 0.3) : palette.border();
    default: return {};
  }
}

void HttpLogListModel::setSnapshot(std::shared_ptr<const DebugLogSnapshot> snapshot) {
  beginResetModel();
  snapshot_ = std::move(snapshot);
  shown_.reset();
  expanded_.clear();
  parsed_.clear();
  endResetModel();
}

// expanded_ is kept, so an expanded position stays expanded for whatever entry now sits there.
// parsed_ must go because row numbers now point at other entries.
void HttpLogListModel::show(std::optional<std::vector<uint32_t>> shown) {
  beginResetModel();
  shown_ = shown ? std::make_shared<const std::vector<uint32_t>>(std::move(*shown)) : nullptr;
  parsed_.clear();
  endResetModel();
}

// Membership flips even for a position outside the list; a change is signalled only for a row that
// exists.
void HttpLogListModel::toggle(int position) {
  if (!expanded_.remove(position)) expanded_.insert(position);
  if (position >= 0 && position < rowCount()) {
    const QModelIndex changed = index(position);
    emit dataChanged(changed, changed, {ExpandedRole});
  }
}


}  // namespace qel
