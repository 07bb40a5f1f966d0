// The signed-in user's profile, kept under "profile_cache_v1" and
// "profile_cache_ts_v1" and refreshed from the backend.
#pragma once

#include <QObject>

#include <optional>

#include "app/services/profile/profile_data.h"
#include "app/services/profile/refreshing_cache.h"

namespace qel {

class ProfileCacheService : public QObject, public RefreshingCache {
  Q_OBJECT

 public:
  static constexpr const char* kValueKey = "profile_cache_v1";
  static constexpr const char* kTimestampKey = "profile_cache_ts_v1";

  // Over the process's preferences store.
  static ProfileCacheService& instance();
  explicit ProfileCacheService(Preferences& preferences);

  const std::optional<ProfileData>& profile() const { return profile_; }

  // At logout: the profile, its stored copy and its timer go; a refresh
  // still running drops its result.
  void invalidate();

 Q_SIGNALS:
  void profileChanged();

 protected:
  QCoro::Task<Json> fetch(ApiClient& client) override;
  void publish(const Json& stored) override;
  bool hasValue() const override { return profile_.has_value(); }

 private:
  std::optional<ProfileData> profile_;
};

}  // namespace qel
