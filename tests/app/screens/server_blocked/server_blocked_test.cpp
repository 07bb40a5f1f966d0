// The server-blocked page through the real route host: the texts of each
// mode, the retry that cannot be hammered within six seconds, support
// opened only as an https page, and no way back of its own.
#include <gtest/gtest.h>

#include <functional>

#include "app/screens/server_blocked/server_blocked_routes.h"
#include "tests/app/screens/page_fixture.h"

namespace qel::testing {
namespace {

const QString kPage = QStringLiteral("route:") + QString::fromLatin1(kServerBlockedRouteName);

// Fixture that shows the blocked page as a route on the shared PageTest navigator and counts what
// the page's callbacks report.
class BlockedPage : public PageTest {
 protected:
  BlockedPage() : PageTest("server_blocked") {}

  // Builds a Setup whose retry and change-connection callbacks only bump the counters below, then
  // shows the route. The returned id lets a test close this page and open another within the same
  // test.
  RouteId open(ServerBlockedMode mode, bool changeConnection = true,
               QString supportSite = QStringLiteral(QEL_SUPPORT_URL)) {
    ServerBlockedScreenState::Setup setup;
    setup.onRetry = [this] { ++retries; };
    setup.onChangedConnection = [this] { ++changes; };
    setup.mode = mode;
    setup.showChangeConnection = changeConnection;
    setup.supportSite = std::move(supportSite);
    return show(serverBlockedRoute(*navigator, api(), std::move(setup)));
  }
  // Reads the retry control's busy property, which stays true while the six-second lock runs.
  bool retryBusy() { return harness.read("blockedRetry", "busy").toBool(); }

  int retries = 0;
  int changes = 0;
};

TEST_F(BlockedPage, EachModeShowsItsTitleAndText) {
  struct Case {
    ServerBlockedMode mode;
    const char* state;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {ServerBlockedMode::blocked, "blocked", "КАЖЕТСЯ НАС БЛОКИРУЮТ", "Напиши в поддержку — мы разберёмся"},
      {ServerBlockedMode::whitelistBlocked, "whitelist-blocked", "РАБОТАЕМ НАД БЛОКИРОВКАМИ",
       "Сервис временно недоступен в этой сети — мы уже работаем над тем, чтобы он снова заработал в "
       "режиме блокировок"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const RouteId id = open(c.mode);
    EXPECT_EQ(harness.text("blockedTitle"), QString::fromUtf8(c.title));
    EXPECT_EQ(harness.text("blockedText"), QString::fromUtf8(c.text));
    // The retry label and the accessible names below are the same in both modes; only the title
    // and the text differ.
    EXPECT_EQ(harness.text("blockedRetry"), QStringLiteral("ПОПРОБОВАТЬ СНОВА"));
    EXPECT_EQ(harness.accessibleName("blockedRetry"), QStringLiteral("ПОПРОБОВАТЬ СНОВА"));
    EXPECT_EQ(harness.accessibleName("blockedChangeConnection"), QStringLiteral("ИЗМЕНИТЬ ПОДКЛЮЧЕНИЕ"));
    EXPECT_EQ(harness.accessibleName("blockedSupport"), QStringLiteral("НАПИСАТЬ В ПОДДЕРЖКУ"));
    EXPECT_TRUE(harness.visible("blockedChangeConnection"));
    // Saves a screenshot named after the mode's state string.
    gallery(QString::fromLatin1(c.state));
    // Closing and settling before the next case means the next open reads its texts from a freshly
    // shown page, not from the one before it.
    navigator->close(id);
    harness.settle();
  }
}

TEST_F(BlockedPage, WithoutServerOverrideThereIsNoChangeConnection) {
  // Passing false for showChangeConnection hides that control.
  open(ServerBlockedMode::blocked, false);
  EXPECT_FALSE(harness.visible("blockedChangeConnection"));
  gallery(QStringLiteral("blocked-no-override"));
}

TEST_F(BlockedPage, RetriesWithinSixSecondsCallOnRetryOnce) {
  open(ServerBlockedMode::blocked);
  harness.click("blockedRetry");
  EXPECT_EQ(retries, 1);
  EXPECT_TRUE(retryBusy());
  gallery(QStringLiteral("retry-busy"));

  // A click right after the first is swallowed by the lock.
  harness.click("blockedRetry");
  // Virtual time stops one millisecond short of six seconds, so this click is still swallowed and
  // the count stays at 1.
  advance(Millis(5999));
  harness.click("blockedRetry");
  EXPECT_EQ(retries, 1);
  EXPECT_TRUE(retryBusy());

  // The last millisecond ends the lock. Busy clears, and the next click calls onRetry again, for a
  // count of 2.
  advance(Millis(1));
  EXPECT_FALSE(retryBusy());
  harness.click("blockedRetry");
  EXPECT_EQ(retries, 2);
}

TEST_F(BlockedPage, ARetryThatRemovesThePageLeavesNoTimerBehind) {
  RouteId id = 0;
  ServerBlockedScreenState::Setup setup;
  // Captured by reference: id is assigned only after show returns, and the callback runs later, on
  // the click.
  setup.onRetry = [&] { navigator->close(id); };
  id = show(serverBlockedRoute(*navigator, api(), std::move(setup)));
  harness.click("blockedRetry");
  // The retry callback closed the page, so the route below it is on top again.
  EXPECT_EQ(topName(), QStringLiteral("/main"));
  // No pending timer shows that the six-second lock went away with the page rather than being left
  // to fire on it.
  EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(BlockedPage, SupportOpensOnlyAnHttpsSite) {
  struct Case {
    const char* site;
    bool opened;
  };
  // Only the first site, https with no user part, may open. Plain http, a user name in the
  // address, a file URL and text that is no URL are all refused.
  const Case cases[] = {
      {"https://help.example/", true},
      {"http://help.example/", false},
      {"https://user@help.example/", false},
      {"file:///etc/passwd", false},
      {"not a url", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    // Cleared per case so the count below covers only this case's click.
    launcher.launched.clear();
    const RouteId id = open(ServerBlockedMode::blocked, true, QString::fromUtf8(c.site));
    harness.click("blockedSupport");
    // ASSERT stops the case before launched[0] is read when nothing was opened.
    ASSERT_EQ(launcher.launched.size(), c.opened ? 1u : 0u);
    if (c.opened) EXPECT_EQ(launcher.launched[0], QUrl(QString::fromUtf8(c.site)));
    // The launcher's bypassed list stays empty whether the site was opened or refused.
    EXPECT_TRUE(launcher.bypassed.empty());
    navigator->close(id);
    harness.settle();
  }
}

TEST_F(BlockedPage, TheBuildsSupportSiteIsAnHttpsPage) {
  // The build's own support address passes the same https check and opens unchanged.
  open(ServerBlockedMode::whitelistBlocked);
  harness.click("blockedSupport");
  ASSERT_EQ(launcher.launched.size(), 1u);
  EXPECT_EQ(launcher.launched[0], QUrl(QStringLiteral(QEL_SUPPORT_URL)));
}

TEST_F(BlockedPage, EscapeKeepsThePage) {
  open(ServerBlockedMode::blocked);
  // After Escape and a settle, the page is still on top and neither callback has run.
  harness.key(Qt::Key_Escape);
  harness.settle();
  EXPECT_EQ(topName(), QString::fromLatin1(kServerBlockedRouteName));
  EXPECT_EQ(retries + changes, 0);
}

}  // namespace
}  // namespace qel::testing
