// The profile and regions caches against the loopback backend: refresh at
// start, the stored copy and its age in virtual time, the periodic refresh,
// failures that keep the last value, and a logout during a refresh.
#include <limits>

#include "app/services/api/api_test_support.h"
#include "app/services/profile/profile_cache_service.h"
#include "app/services/profile/push_service.h"
#include "app/services/profile/regions_service.h"
#include "support/console_capture/console_capture.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kProfile = "/v1/auth/profile";
constexpr const char* kRegions = "/v1/connection/regions";

class CacheTest : public ApiTest {
 protected:
  CacheTest() { signIn(); }

  // Runs the loop until the client has handled n replies from the path (each
  // one ends as a journal entry, written after the caller saw it).
  void awaitReplies(const char* path, size_t n) {
    ASSERT_TRUE(RunUntil([&] {
      const auto entries = debugLog("GET");
      return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [&](const DebugLogEntry& e) {
               return e.url.find(path) != std::string::npos;
             })) >= n;
    }));
  }
  void storeProfileCopy(std::chrono::hours age) {
    preferences().setString(ProfileCacheService::kValueKey, R"({"user_id":"stored","providers":[]})");
    preferences().setInt(ProfileCacheService::kTimestampKey, nowMsSinceEpoch() - Millis(age).count());
  }

  VirtualScheduler clock;
  Scheduler::Override useClock{clock};
  ConsoleLines console;
};

TEST_F(CacheTest, ProfileRefreshesAtStartStoresItAndThenEveryThreeHours) {
  backend.setDefault("GET", kProfile,
                     {200, R"({"result":{"user":{"user_id":"u1","providers":[{"type":"EXTERNAL_PROVIDER_TYPE_TELEGRAM",)"
                           R"("external_id":"alice"}]}}})"});
  ProfileCacheService cache(preferences());
  int changes = 0;
  QObject::connect(&cache, &ProfileCacheService::profileChanged, [&] { ++changes; });
  cache.init(api());
  awaitReplies(kProfile, 1);

  ASSERT_TRUE(cache.profile());
  EXPECT_EQ(cache.profile()->userId, "u1");
  EXPECT_EQ(cache.profile()->telegramUsername(), "@alice");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(preferences().getString(ProfileCacheService::kValueKey),
            R"({"user_id":"u1","providers":[{"type":"EXTERNAL_PROVIDER_TYPE_TELEGRAM","external_id":"alice"}]})");
  EXPECT_EQ(preferences().getInt(ProfileCacheService::kTimestampKey), nowMsSinceEpoch());

  run(cache.refreshIfStale());  // just refreshed: nothing to do
  clock.advance(2h + 59min);
  run(cache.refreshIfStale());
  EXPECT_EQ(backend.count("GET", kProfile), 1u);
  clock.advance(1min);  // three hours after init: the timer
  awaitReplies(kProfile, 2);
  EXPECT_EQ(preferences().getInt(ProfileCacheService::kTimestampKey), nowMsSinceEpoch());
}

TEST_F(CacheTest, StoredCopyRefreshesOnlyWhenThreeHoursOldOrStampedWithNoTime) {
  const int64_t now = nowMsSinceEpoch();
  const int64_t day = Millis(24h).count();
  struct Case {
    const char* name;
    int64_t fetchedMs;
    size_t refreshes;
  };
  const std::vector<Case> cases = {
      {"2 h old", now - Millis(2h).count(), 0},
      {"3 h old", now - Millis(3h).count(), 1},
      {"a day ahead", now + day, 0},
      {"a day and 1 ms ahead", now + day + 1, 1},
      {"negative", -1, 1},
      {"-2^63", std::numeric_limits<int64_t>::min(), 1},
      {"2^63 - 1", std::numeric_limits<int64_t>::max(), 1},
  };
  size_t replies = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.clearRecord();
    preferences().setString(ProfileCacheService::kValueKey, R"({"user_id":"stored","providers":[]})");
    preferences().setInt(ProfileCacheService::kTimestampKey, c.fetchedMs);
    const size_t refreshes = c.refreshes;
    ProfileCacheService cache(preferences());
    cache.init(api());
    EXPECT_EQ(cache.profile()->userId, "stored");  // shown at once
    EXPECT_EQ(cache.isStale(), refreshes == 1);
    awaitReplies(kProfile, replies += refreshes);
    EXPECT_EQ(backend.count("GET", kProfile), refreshes);
    EXPECT_EQ(cache.profile()->userId, refreshes ? "user-1" : "stored");
  }
}

TEST_F(CacheTest, AReplyItCannotReadKeepsThePreviousProfile) {
  storeProfileCopy(4h);
  backend.setDefault("GET", kProfile, {200, R"({"user":{"id":42}})"});
  ProfileCacheService cache(preferences());
  cache.init(api());
  awaitReplies(kProfile, 1);
  EXPECT_EQ(cache.profile()->userId, "stored");
  EXPECT_EQ(console.startingWith("[PROFILE] refresh failed: ").size(), 1u);
  EXPECT_TRUE(cache.isStale());
}

TEST_F(CacheTest, DamagedStoredCopyIsIgnored) {
  size_t replies = 0;
  for (const char* text : {"not json", "[]"}) {
    preferences().setString(ProfileCacheService::kValueKey, text);
    preferences().setInt(ProfileCacheService::kTimestampKey, nowMsSinceEpoch());
    ProfileCacheService cache(preferences());
    cache.init(api());
    EXPECT_FALSE(cache.profile()) << text;  // the refresh's reply is not in yet
    awaitReplies(kProfile, ++replies);
    EXPECT_EQ(cache.profile()->userId, "user-1");
  }
}

TEST_F(CacheTest, LogoutDuringARefreshDropsItsResult) {
  backend.script("GET", kProfile, {200, R"({"user":{"id":"previous-user"}})", "application/json", 0ms, true});
  ProfileCacheService cache(preferences());
  cache.init(api());
  ASSERT_TRUE(RunUntil([&] { return backend.count("GET", kProfile) == 1; }));

  cache.invalidate();
  backend.setDefault("GET", kProfile, {200, R"({"user":{"id":"next-user"}})"});
  cache.init(api());  // the next user signs in while the old reply is held
  awaitReplies(kProfile, 1);
  EXPECT_EQ(cache.profile()->userId, "next-user");

  backend.release();
  awaitReplies(kProfile, 2);
  EXPECT_EQ(cache.profile()->userId, "next-user");
  EXPECT_EQ(preferences().getString(ProfileCacheService::kValueKey), R"({"user_id":"next-user","providers":[]})");

  cache.invalidate();
  EXPECT_FALSE(cache.profile());
  EXPECT_FALSE(preferences().contains(ProfileCacheService::kValueKey));
  EXPECT_FALSE(preferences().contains(ProfileCacheService::kTimestampKey));
  clock.advance(4h);  // its timer went with it
  RunUntil([] { return false; }, 50);
  EXPECT_EQ(backend.count("GET", kProfile), 2u);
}

TEST_F(CacheTest, RegionsLoadingFlagFramesEveryRefresh) {
  backend.script("GET", kRegions, {200, R"({"regions":[{"country_code":"DE","city":"Berlin"},{"city":"Oslo"}]})"});
  backend.script("GET", kRegions, {500, R"({"message":"down"})"});
  RegionsService regions(preferences());
  std::vector<bool> loading;
  QObject::connect(&regions, &RegionsService::loadingChanged, [&] { loading.push_back(regions.loading()); });

  regions.init(api());
  awaitReplies(kRegions, 1);
  EXPECT_EQ(regions.regions(), (std::vector<RegionEntry>{{"de", "Berlin"}}));
  EXPECT_EQ(preferences().getString(RegionsService::kValueKey), R"([{"country_code":"de","city":"Berlin"}])");

  clock.advance(3h);
  awaitReplies(kRegions, 2);
  EXPECT_EQ(regions.regions(), (std::vector<RegionEntry>{{"de", "Berlin"}}));  // the failure kept them
  EXPECT_EQ(console.startingWith("[REGIONS] refresh failed: ").size(), 1u);
  EXPECT_EQ(loading, (std::vector<bool>{true, false, true, false}));

  RegionsService afterRestart(preferences());
  afterRestart.init(api());
  EXPECT_EQ(afterRestart.regions(), (std::vector<RegionEntry>{{"de", "Berlin"}}));
  awaitReplies(kRegions, 3);  // the copy is three hours old: refreshed as well
  EXPECT_TRUE(afterRestart.regions().empty());
}

TEST_F(CacheTest, ADetachedClientIsNeverUsedAgain) {
  backend.setDefault("GET", kProfile, {200, R"({"result":{"user":{"user_id":"u1","providers":[]}}})"});
  ProfileCacheService profile(preferences());
  RegionsService regions(preferences());
  PushService push(preferences());
  profile.init(api());
  regions.init(api());
  push.attachApiClient(api());
  awaitReplies(kProfile, 1);
  awaitReplies(kRegions, 1);
  // The owner lets the caches go of its client, then destroys it.
  profile.detachApiClient(*client);
  regions.detachApiClient(*client);
  push.detachApiClient(*client);
  client.reset();
  backend.clearRecord();
  clock.advance(3h);  // the timers' ticks
  run(profile.refresh());
  run(regions.refreshIfStale());
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_EQ(profile.profile()->userId, "u1");
}

TEST_F(CacheTest, PushServiceOnlyRemembersThePrompt) {
  PushService push(preferences());
  push.attachApiClient(api());
  EXPECT_EQ(run(push.requestPermissionAndStart()), std::nullopt);
  push.markPrePermissionDismissed();
  EXPECT_EQ(preferences().getBool(PushService::kPrePermissionShownKey), true);
  EXPECT_EQ(backend.count("POST", "/v1/devices/push-token"), 0u);
}

}  // namespace
}  // namespace qel::testing
