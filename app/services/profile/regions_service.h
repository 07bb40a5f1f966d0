// The server regions offered for a manual choice, kept under
// "regions_cache_v1" and "regions_cache_ts_v1" (they outlive a logout) and
// refreshed from the backend.
#pragma once

#include <QObject>

#include <vector>

#include "app/services/profile/profile_data.h"
#include "app/services/profile/refreshing_cache.h"

namespace qel {

class RegionsService : public QObject, public RefreshingCache {
  Q_OBJECT

 public:
  static constexpr const char* kValueKey = "regions_cache_v1";
  static constexpr const char* kTimestampKey = "regions_cache_ts_v1";

  // Over the process's preferences store.
  static RegionsService& instance();
  explicit RegionsService(Preferences& preferences);

  const std::vector<RegionEntry>& regions() const { return regions_; }
  // True while a refresh runs.
  bool loading() const { return loading_; }

 Q_SIGNALS:
  void regionsChanged();
  void loadingChanged();

 protected:
  QCoro::Task<Json> fetch(ApiClient& client) override;
  void publish(const Json& stored) override;
  bool hasValue() const override { return !regions_.empty(); }
  void refreshing(bool running) override;

 private:
  std::vector<RegionEntry> regions_;
  bool loading_ = false;
};

}  // namespace qel
