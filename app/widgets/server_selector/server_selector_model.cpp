/*
 * Holds the selector sheet's region rows, rebuilt from the regions service on each regionsChanged,
 * and the choice in force, which marks rows. A loading change only re-emits contentChanged, the
 * one notification for rows, spinner and empty. A choice leaves through finish once, which also
 * stops following the service.
 */
#include "app/widgets/server_selector/server_selector_model.h"

#include <algorithm>

#include "app/services/profile/regions_service.h"
#include "app/widgets/server_selector/country_names.h"

namespace qel {

ServerSelectorModel::ServerSelectorModel(RegionsService& regions, ServerSelectionRef current,
                                         QObject* parent)
    : QObject(parent), regions_(&regions), current_(std::move(current)) {
  // A null current counts as automatic, so current_ is never null for isMarked and
  // automaticMarked.
  if (!current_) current_ = ServerSelection::automatic();
  connect(&regions, &RegionsService::regionsChanged, this, [this] {
    rebuild();
    Q_EMIT contentChanged();
  });
  connect(&regions, &RegionsService::loadingChanged, this, &ServerSelectorModel::contentChanged);
  // Built once here so rows exist before the service signals anything.
  rebuild();
}

void ServerSelectorModel::rebuild() {
  selections_.clear();
  // regions_ is a QPointer; once the service is gone the list stays empty.
  if (!regions_) return;
  for (const RegionEntry& entry : regions_->regions())
    selections_.push_back(
        ServerSelection::region(countryLabel(entry.countryCode).toStdString(), entry.countryCode, entry.city));
  // UTF-16 code-unit order: names missing from the table, in Latin
  // capitals, come before the Cyrillic ones.
  std::stable_sort(selections_.begin(), selections_.end(), [](const auto& a, const auto& b) {
    return QString::fromStdString(a->label) < QString::fromStdString(b->label);
  });
}

QVariantList ServerSelectorModel::rows() const {
  QVariantList rows;
  for (size_t i = 0; i < selections_.size(); ++i) {
    const ServerSelection& s = *selections_[i];
    rows.push_back(QVariantMap{{QStringLiteral("label"), QString::fromStdString(s.label)},
                               {QStringLiteral("flag"), flagAsset(s.countryCode.value_or(""))},
                               {QStringLiteral("marked"), isMarked(s)},
                               {QStringLiteral("delay"), fadeDelayMs(static_cast<int>(i))}});
  }
  return rows;
}

bool ServerSelectorModel::showSpinner() const {
  // The spinner shows only while there are no rows and a load runs; during a later refresh the old
  // rows stay visible.
  return selections_.empty() && regions_ && regions_->loading();
}

// Empty means no rows and no load running, which includes a destroyed service.
bool ServerSelectorModel::showEmpty() const { return selections_.empty() && !showSpinner(); }

bool ServerSelectorModel::isMarked(const ServerSelection& selection) const {
  // Matches by code and city, not by object, so rows rebuilt after a list change stay marked; an
  // automatic current marks no row.
  return !current_->isAuto && selection.countryCode == current_->countryCode && selection.city == current_->city;
}

// Staggered fade-in: row 5 -> 175 ms, row 12 -> 420, capped to 400.
int ServerSelectorModel::fadeDelayMs(int position) { return std::min(position * kDelayStepMs, kDelayCapMs); }

void ServerSelectorModel::chooseAutomatic() { finish(ServerSelection::automatic()); }

void ServerSelectorModel::choose(int row) {
  // Out-of-range rows are ignored and finish nothing.
  if (row < 0 || row >= static_cast<int>(selections_.size())) return;
  finish(selections_[static_cast<size_t>(row)]);
}

void ServerSelectorModel::finish(const ServerSelectionRef& selection) {
  if (finished_) return;
  finished_ = true;
  // A change of the list after the choice reaches nobody.
  if (regions_) disconnect(regions_, nullptr, this, nullptr);
  Q_EMIT chosen(QVariant::fromValue(selection));
}

}  // namespace qel
