// The demo data set of a local run: one account reachable by an e-mail
// code, three regions and two nodes whose upstream servers are on loopback.
#pragma once

#include <string>

namespace qel {

namespace testing {
class FakeBackend;
}

// The e-mail code exchange accepts only `code`; it hands out the demo
// account's token pair, which the bearer routes then demand.
void loadDemoData(testing::FakeBackend& backend, const std::string& code);

}  // namespace qel
