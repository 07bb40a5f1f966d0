// The demo data set of a local run: one account reachable by an e-mail
// code, with a month's subscription, three tariffs, three regions and two
// nodes whose upstream servers are on loopback.
#pragma once

#include <string>

namespace qel {

namespace testing {
class FakeBackend;
}

// The e-mail code exchange accepts only `code`, and so does the account
// deletion's confirmation; the exchange hands out the demo account's token
// pair, which the bearer routes then demand.
void loadDemoData(testing::FakeBackend& backend, const std::string& code);

// The demo account's pair, as the exchange hands it out.
constexpr char kDemoAccessToken[] = "access-mail";
constexpr char kDemoRefreshToken[] = "refresh-mail";

// The subscription reply with this many days left.
std::string demoSubscription(int daysLeft);

}  // namespace qel
