// Profile and regions from the reply shapes the backend sends, and the
// derived Telegram user name and e-mail.
#include <gtest/gtest.h>

#include "app/services/profile/profile_data.h"

namespace qel::testing {
namespace {

// One reply and what should be read from it. An empty optional means the value must be absent, and
// providers is how many provider entries are kept.
struct ProfileCase {
  const char* name;
  const char* reply;
  std::optional<std::string> userId;
  std::optional<std::string> telegram;
  std::optional<std::string> email;
  size_t providers;
};

TEST(ProfileDataTest, ReadsEveryReplyShape) {
  // The replies come in three shapes: the user under "result" then "user", under "user" alone, or
  // as the bare object. A numeric Telegram id reads as "@id12345", a named one as "@alice". In the
  // third case "id" wins over "user_id", and the non-object 7 is dropped, so 2 providers remain.
  // The first mail entry gives the e-mail. An empty external_id still counts as a provider but
  // gives no e-mail.
  const std::vector<ProfileCase> cases = {
      {"result and user, numeric Telegram id",
       R"({"result":{"user":{"user_id":"u1","providers":[{"type":"EXTERNAL_PROVIDER_TYPE_TELEGRAM","external_id":"12345"}]}}})",
       "u1", "@id12345", std::nullopt, 1},
      {"named Telegram id",
       R"({"user":{"id":"u2","providers":[{"type":"EXTERNAL_PROVIDER_TYPE_TELEGRAM","external_id":"alice"}]}})", "u2",
       "@alice", std::nullopt, 1},
      {"bare user, id before user_id, e-mail",
       R"({"id":"u3","user_id":"other","providers":[7,{"type":"EXTERNAL_PROVIDER_TYPE_MAIL","external_id":"a@b.c"},)"
       R"({"type":"EXTERNAL_PROVIDER_TYPE_MAIL","external_id":"second@b.c"}]})",
       "u3", std::nullopt, "a@b.c", 2},
      {"no providers list",
       R"({"result":{"id":"u4"}})", "u4", std::nullopt, std::nullopt, 0},
      {"empty e-mail", R"({"providers":[{"type":"EXTERNAL_PROVIDER_TYPE_MAIL","external_id":""}]})", std::nullopt,
       std::nullopt, std::nullopt, 1},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProfileData profile = ProfileData::fromReply(Json::parse(c.reply));
    EXPECT_EQ(profile.userId, c.userId);
    EXPECT_EQ(profile.telegramUsername(), c.telegram);
    EXPECT_EQ(profile.email(), c.email);
    EXPECT_EQ(profile.providers.size(), c.providers);
    // toJson and fromJson must round-trip every case, including one with no user id.
    EXPECT_EQ(ProfileData::fromJson(profile.toJson()), profile);  // the stored form reads back
  }
}

TEST(ProfileDataTest, RejectsRepliesItCannotTrust) {
  // Three shapes are rejected: an id that is a number, providers given as an object instead of a
  // list, and "result" given as a list.
  for (const char* reply : {R"({"user":{"id":17}})", R"({"user":{"id":"u","providers":{}}})", R"({"result":[1]})"}) {
    EXPECT_THROW(ProfileData::fromReply(Json::parse(reply)), std::exception) << reply;
  }
}

TEST(ProfileDataTest, StoredFormLeavesOutAnUnknownUser) {
  // With no user id, the stored form holds only an empty provider list. A null list reads back as
  // the default profile.
  EXPECT_EQ(ProfileData{}.toJson().dump(), R"({"providers":[]})");
  EXPECT_EQ(ProfileData::fromJson(Json::parse(R"({"providers":null})")), ProfileData{});
}

TEST(RegionEntryTest, ReadsTopLevelRegionsOnly) {
  const std::vector<std::pair<const char*, std::vector<RegionEntry>>> cases = {
      {R"({"regions":[{"country_code":"DE","city":"Berlin"},{"city":"Oslo"},"x",{"country_code":"nl"}]})",
       {{"de", "Berlin"}, {"nl", std::nullopt}}},
      {R"({"result":{"regions":[{"country_code":"DE"}]}})", {}},
      {R"({})", {}},
  };
  for (const auto& [reply, expected] : cases) EXPECT_EQ(regionsFromReply(Json::parse(reply)), expected) << reply;
  EXPECT_THROW(regionsFromReply(Json::parse(R"({"regions":"de"})")), std::exception);
  // The stored form writes country_code before city.
  EXPECT_EQ(RegionEntry({"de", "Berlin"}).toJson().dump(), R"({"country_code":"de","city":"Berlin"})");
}

}  // namespace
}  // namespace qel::testing
