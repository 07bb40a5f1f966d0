// The no-internet page: its texts, a retry on every tap, no way back.
#include <gtest/gtest.h>

#include "app/screens/no_internet/no_internet_screen_state.h"
#include "tests/app/screens/page_fixture.h"

namespace qel::testing {
namespace {

class NoInternetPage : public PageTest {
 protected:
  // The page is pushed over "/main" with a callback that counts retries.
  NoInternetPage() : PageTest("no_internet") { show(noInternetRoute([this] { ++retries; })); }
  int retries = 0;
};

TEST_F(NoInternetPage, ShowsItsTextsAndRetriesOnEveryTap) {
  EXPECT_EQ(harness.text("noInternetTitle"), QStringLiteral("НЕТ ИНТЕРНЕТА"));
  EXPECT_EQ(harness.text("noInternetText"),
            QStringLiteral("Проверь Wi-Fi или мобильную сеть — мы попробуем снова, как только связь появится"));
  EXPECT_EQ(harness.text("noInternetRetry"), QStringLiteral("ПОПРОБОВАТЬ СНОВА"));
  gallery(QStringLiteral("no-internet"));

  harness.click("noInternetRetry");
  harness.click("noInternetRetry");
  harness.click("noInternetRetry");
  // Each tap retries once; the button is not left busy afterwards.
  EXPECT_EQ(retries, 3);
  EXPECT_FALSE(harness.read("noInternetRetry", "busy").toBool());
}

TEST_F(NoInternetPage, EscapeKeepsThePage) {
  // Escape neither pops the page nor triggers a retry.
  harness.key(Qt::Key_Escape);
  harness.settle();
  EXPECT_EQ(topName(), QString::fromLatin1(kNoInternetRouteName));
  EXPECT_EQ(retries, 0);
}

}  // namespace
}  // namespace qel::testing
