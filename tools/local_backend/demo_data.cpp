/*
 * Fills a FakeBackend with the demo account: both codes, the token rules, and a default reply for
 * each route the screens use, from the profile to the two connection routes. The launcher calls it
 * before a scenario's load, and the scenario's own setDefault calls on the same routes change
 * these replies. demoSubscription is shared with the scenarios, so their subscription replies keep
 * one shape.
 */
#include "local_backend/demo_data.h"

#include <nlohmann/json.hpp>

#include <string>

#include "fake_backend/fake_backend.h"

namespace qel {
namespace {

// A node's Xray configuration. Its upstream server is on loopback: inside
// the run's private network namespace nothing can leave the machine.
std::string nodeConfig(int port) {
  // Two outbounds: vless to the given loopback port, and a freedom one tagged direct. The caller
  // gets it dumped to a string, so the nodes reply carries each configuration as a JSON string
  // rather than as a nested object.
  const nlohmann::json config = {
      {"outbounds",
       {{{"protocol", "vless"},
         {"settings",
          {{"vnext",
            {{{"address", "127.0.0.1"},
              {"port", port},
              {"users", {{{"id", "00000000-0000-4000-8000-000000000001"}, {"encryption", "none"}}}}}}}}}},
        {{"protocol", "freedom"}, {"tag", "direct"}}}}};
  return config.dump();
}

// The name repeats the id. Prices against original prices: month 299 of 299, so no discount;
// quarter 749 of 897, which is three months at 299; year 1990 of 3588, which is twelve at 299.
nlohmann::json tariff(const char* id, int days, int price, int originalPrice) {
  return {{"id", id}, {"name", id}, {"duration_days", days}, {"price", price}, {"original_price", originalPrice}};
}

}  // namespace

std::string demoSubscription(int daysLeft) {
  return nlohmann::json{{"subscription_id", "local-subscription"}, {"days_left", daysLeft}}.dump();
}

void loadDemoData(testing::FakeBackend& backend, const std::string& code) {
  backend.setEmailCode(code);
  backend.setDeletionCode(code);
  // The exchange hands out this pair; the backend then demands it.
  backend.setTokenRules({kDemoAccessToken, kDemoRefreshToken, "access-local-2", "refresh-local-2"});
  backend.setDefault("GET", "/v1/auth/profile",
                     {.body = nlohmann::json{{"user",
                                              {{"id", "local-user"},
                                               {"providers",
                                                {{{"type", "EXTERNAL_PROVIDER_TYPE_MAIL"},
                                                  {"external_id", "demo@qel.test"}}}}}}}
                                  .dump()});
  backend.setDefault("GET", "/v1/subscription", {.body = demoSubscription(30)});
  backend.setDefault("GET", "/v1/tariffs",
                     {.body = nlohmann::json{tariff("month", 30, 299, 299), tariff("quarter", 90, 749, 897),
                                             tariff("year", 365, 1990, 3588)}
                                  .dump()});
  // The payment page is on a host of the run's own outside world.
  backend.setDefault("POST", "/v1/subscription/purchase/",
                     {.body = R"({"paymentUrl":"https://pay.qel.test/local-payment","paymentId":"local-payment"})"});
  backend.setDefault("GET", "/v1/connection/regions",
                     {.body = R"({"regions":[{"country_code":"de","city":"Frankfurt"},)"
                              R"({"country_code":"nl","city":"Amsterdam"},)"
                              R"({"country_code":"fi","city":"Helsinki"}]})"});
  // The two nodes differ only in port and id, and this same reply serves both the automatic and
  // the manual connect.
  const nlohmann::json nodes = {
      {"details",
       {{{"vless", nodeConfig(10443)}, {"node", {{"node_id", "local-node-1"}}}},
        {{"vless", nodeConfig(10444)}, {"node", {{"node_id", "local-node-2"}}}}}}};
  backend.setDefault("POST", "/v1/connection/auto", {.body = nodes.dump()});
  backend.setDefault("POST", "/v1/connection/manual", {.body = nodes.dump()});
}

}  // namespace qel
