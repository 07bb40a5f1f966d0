// The change-connection sheet over a real backend client: what a typed
// address becomes, that only an address the client accepts is stored, the
// error line that keeps the text, and one apply for Enter and the button.
#include <gtest/gtest.h>

#include <optional>

#include "app/screens/server_blocked/change_connection_sheet_state.h"
#include "app/screens/server_blocked/server_blocked_routes.h"
#include "tests/app/screens/page_fixture.h"

namespace qel::testing {
namespace {

// Prefix for finding the sheet's items by object name.
const QString kSheet = QStringLiteral("route:") + QString::fromLatin1(kChangeConnectionRouteName);

class ChangeConnection : public PageTest {
 protected:
  ChangeConnection() : PageTest("change_connection") {}

  std::optional<std::string> stored() { return preferences().getString(BackendAddressStore::kBaseUrl); }

  // The blocked page as the main screen pushes it: a changed connection
  // closes it by its id.
  void openFromBlockedPage() {
    ServerBlockedScreenState::Setup setup;
    // A changed connection counts itself and closes the blocked page by its id, taking the sheet
    // on top with it.
    setup.onChangedConnection = [this] {
      ++changes;
      navigator->close(page);
    };
    // `page` holds the id before any tap can fire the callback.
    page = show(serverBlockedRoute(*navigator, api(), std::move(setup)));
    harness.click("blockedChangeConnection");
    harness.settle();
  }
  void typeAddress(const QString& text) {
    harness.click("changeConnectionField");
    harness.type(text);
  }
  QPointF applyButton() {
    // Read while the sheet is open; the point is then reused after Enter.
    QQuickItem* button = harness.itemIn(kSheet, QStringLiteral("changeConnectionApply"));
    return button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
  }

  RouteId page = 0;
  int changes = 0;
};

TEST_F(ChangeConnection, TypedTextsBecomeAddressesOnlyWhenTheClientAcceptsThem) {
  struct Case {
    const char* typed;
    const char* applied;  // null: nothing is applied
    bool rejected;
  };
  const Case cases[] = {
      {"  api.example.com  ", "https://api.example.com", false},
      {"https://x.example", "https://x.example", false},
      {"http-gw.example.com", "https://http-gw.example.com", false},
      {"httpbin.example", "https://httpbin.example", false},
      {"\t https://y.example/v2 \n", "https://y.example/v2", false},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080", false},
      {"   ", nullptr, false},
      {"", nullptr, false},
      {"http://plain.example", nullptr, true},
      {"https://user@evil.example", nullptr, true},
      {"https://", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each row starts with no stored address and an empty base URL, captured as `before` for the
    // rows that must leave it unchanged.
    preferences().remove(BackendAddressStore::kBaseUrl);
    api().setBaseUrl("");
    const std::string before = api().baseUrl();
    int applied = 0;
    ChangeConnectionSheetState sheet(api(), [&] { ++applied; });
    sheet._apply(QString::fromUtf8(c.typed));
    EXPECT_EQ(applied, c.applied ? 1 : 0);
    EXPECT_EQ(api().baseUrl(), c.applied ? std::string(c.applied) : before);
    // Only an accepted address is written to preferences.
    EXPECT_EQ(stored(), c.applied ? std::optional<std::string>(c.applied) : std::nullopt);
    // An error line appears only for refused input, not for blank input.
    EXPECT_EQ(sheet.error().isEmpty(), !c.rejected);
  }
}

TEST_F(ChangeConnection, ARejectedAddressShowsTheLineAndKeepsTheText) {
  openFromBlockedPage();
  ASSERT_EQ(topName(), QString::fromLatin1(kChangeConnectionRouteName));
  EXPECT_EQ(harness.text("changeConnectionTitle"), QStringLiteral("Изменение подключения"));
  EXPECT_EQ(harness.read("changeConnectionField", "placeholderText").toString(),
            QStringLiteral("Сервер от поддержки"));
  // The field has focus on open, so the typing below needs no click.
  EXPECT_TRUE(harness.read("changeConnectionField", "activeFocus").toBool());
  EXPECT_FALSE(harness.visible("changeConnectionError"));
  gallery(QStringLiteral("empty"));

  harness.type(QStringLiteral("http://plain.example"));
  harness.key(Qt::Key_Return);
  harness.settle();
  EXPECT_TRUE(harness.visible("changeConnectionError"));
  EXPECT_EQ(harness.text("changeConnectionError"),
            QStringLiteral("Такой адрес не подойдёт: нужен адрес с https://"));
  EXPECT_EQ(harness.text("changeConnectionField"), QStringLiteral("http://plain.example"));
  EXPECT_EQ(topName(), QString::fromLatin1(kChangeConnectionRouteName));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(stored(), std::nullopt);
  gallery(QStringLiteral("rejected"));
}

TEST_F(ChangeConnection, EnterThenTheButtonAppliesOnceAndLeavesTheMainScreen) {
  openFromBlockedPage();
  typeAddress(QStringLiteral("api.example.com"));
  // Taken before Enter, because the sheet may close on apply.
  const QPointF button = applyButton();
  harness.key(Qt::Key_Return);
  // Two clicks after Enter: neither applies again.
  harness.clickAt(button);
  harness.settle();
  harness.clickAt(button);
  harness.settle();

  EXPECT_EQ(changes, 1);
  EXPECT_EQ(stored(), std::optional<std::string>("https://api.example.com"));
  // Depth 1 means both the sheet and the blocked page are gone.
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_EQ(topName(), QStringLiteral("/main"));
}

TEST_F(ChangeConnection, TheButtonAppliesAndTheCloseButtonDoesNot) {
  openFromBlockedPage();
  typeAddress(QStringLiteral("https://x.example"));
  // Closing discards the typed address without applying it.
  harness.click("changeConnectionClose");
  harness.settle();
  EXPECT_EQ(topName(), QString::fromLatin1(kServerBlockedRouteName));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(stored(), std::nullopt);

  harness.click("blockedChangeConnection");
  harness.settle();
  // Reopened, the field starts empty.
  EXPECT_EQ(harness.text("changeConnectionField"), QString()) << "the text lives only while the sheet is open";
  typeAddress(QStringLiteral("https://x.example"));
  harness.clickAt(applyButton());
  harness.settle();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(stored(), std::optional<std::string>("https://x.example"));
  EXPECT_EQ(topName(), QStringLiteral("/main"));
}

}  // namespace
}  // namespace qel::testing
