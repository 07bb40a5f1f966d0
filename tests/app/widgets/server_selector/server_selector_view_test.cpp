// The selector sheet through the real route host over a page: the spinner
// of a held reply, the empty list, rows with names and flags, the marked
// card, and a tap that closes the sheet once with its choice.
#include <QQuickItem>

#include <memory>
#include <optional>

#include "app/shell/kit/motion_switch.h"
#include "app/shell/navigator/navigator.h"
#include "app/widgets/server_selector/server_selector_model.h"
#include "app/widgets/server_selector/server_selector_route.h"
#include "selector_fixture.h"
#include "support/view_harness/view_harness.h"

namespace qel::testing {
namespace {

// This is the prefix by which the harness finds items inside the sheet's route. It is built from
// the route's registered name.
const QString kSheet = QStringLiteral("route:") + QString::fromLatin1(kServerSelectorRouteName);

// MotionSwitch is a process-wide instance. The fixture turns animations off for its lifetime and
// turns them back on in its destructor, so later tests do not inherit the setting.
class SheetTest : public SelectorTest {
 protected:
  SheetTest() {
    MotionSwitch::instance().setAnimationsEnabled(false);
    // The view gets the navigator as an object property. navigator is declared before harness, and
    // members are destroyed in reverse order, so the view goes before the navigator it points at.
    harness.load(QStringLiteral("shell/navigator/RouteHost.qml"),
                 {{QStringLiteral("navigator"), QVariant::fromValue(navigator.get())}});
    // The "/main" page under the sheet gives depth 1. The closing checks expect the navigator to
    // return to that depth.
    navigator->push(RouteSpec::page(QStringLiteral("/main"), basePageUrl()));
    harness.settle();
  }
  ~SheetTest() override { MotionSwitch::instance().setAnimationsEnabled(true); }

  // Starts the coroutine that openServerSelector returns and keeps its outcome in result. Settling
  // lets the pushed sheet appear before the test inspects it.
  void open(ServerSelectionRef current) {
    result = start(openServerSelector(*navigator, regions, std::move(current)));
    harness.settle();
  }
  // While the sheet is on top, the top route's model is its ServerSelectorModel. The cast yields
  // null otherwise, so call this only while the sheet is open.
  ServerSelectorModel& model() { return *qobject_cast<ServerSelectorModel*>(navigator->top()->model()); }
  // Reads a property of an item that is looked up by name inside the sheet's route.
  QVariant sheetRead(const QString& name, const char* property) {
    return harness.itemIn(kSheet, name)->property(property);
  }
  // Taps the control, then the same place again once the sheet is gone.
  void tapTwice(const QString& name) {
    // The second click lands on whatever lies under the closed sheet. The checks that follow show
    // it hands back no second choice.
    QQuickItem* control = harness.itemIn(kSheet, name);
    // The centre of the control, mapped to scene coordinates, so both clicks hit the same window
    // point.
    const QPointF where = control->mapToScene(QPointF(control->width() / 2, control->height() / 2));
    harness.clickAt(where);
    harness.settle();
    harness.clickAt(where);
  }
  // Expects the outcome to be finished and to hold a selection. It returns that selection, or
  // nullptr when any layer is empty, so a failed expectation does not crash the test.
  ServerSelectionRef chosen() {
    EXPECT_TRUE(finish(result));
    EXPECT_TRUE(result->value && *result->value);
    return result->value && *result->value ? **result->value : nullptr;
  }

  std::unique_ptr<Navigator> navigator = std::make_unique<Navigator>();
  ViewHarness harness{QStringLiteral("server_selector")};
  // result->value is set when the sheet ends. Its inner optional is nullopt when the sheet was
  // closed without a choice.
  std::shared_ptr<Outcome<std::optional<ServerSelectionRef>>> result;
};

// The last field holds this reply until backend.release(), so the service stays loading while the
// sheet opens.
TEST_F(SheetTest, AHeldReplyShowsTheSpinnerThenTheRows) {
  backend.script("GET", kRegionsPath, {200, R"({"regions":[{"country_code":"de","city":"Berlin"}]})", "application/json",
                                       std::chrono::milliseconds(0), true});
  // Counted before the refresh, so the final check sees only the request this test starts.
  const size_t before = backend.count("GET", kRegionsPath);
  auto refresh = start(regions.refresh());
  // Waits for the service to report loading before opening, so the sheet opens onto the spinner.
  ASSERT_TRUE(RunUntil([&] { return regions.loading(); }));
  open(ServerSelection::automatic());

  EXPECT_TRUE(harness.visible("regionsSpinner"));
  EXPECT_FALSE(harness.visible("regionsEmpty"));
  EXPECT_FALSE(harness.has("regionRow0"));
  harness.grab(QStringLiteral("loading"));

  // Releasing the reply lets the refresh finish. The sheet that is already open then shows the row
  // without being reopened.
  backend.release();
  ASSERT_TRUE(finish(refresh));
  harness.settle();
  EXPECT_FALSE(harness.visible("regionsSpinner"));
  EXPECT_EQ(harness.text("regionLabel0"), QStringLiteral("Германия"));
  // Exactly one more GET shows that opening the sheet sent no request of its own.
  EXPECT_EQ(backend.count("GET", kRegionsPath), before + 1);  // the sheet loads nothing itself
}

// With no regions, the empty text shows next to the automatic card. The card is marked because the
// current selection is automatic.
TEST_F(SheetTest, NoRegionsShowsTheEmptyTextBesideTheAutomaticCard) {
  loadRegions("[]");
  open(ServerSelection::automatic());
  EXPECT_FALSE(harness.visible("regionsSpinner"));
  EXPECT_TRUE(harness.visible("regionsEmpty"));
  EXPECT_EQ(harness.text("regionsEmpty"), QStringLiteral("Нет доступных серверов"));
  EXPECT_EQ(harness.text("serverSelectorTitle"), QStringLiteral("Выбери сервер"));
  EXPECT_EQ(harness.text("topCaption"), QStringLiteral("Топ-сервер"));
  EXPECT_EQ(harness.text("allCaption"), QStringLiteral("Все серверы"));
  EXPECT_EQ(harness.text("automaticLabel"), QStringLiteral("Супербыстрый"));
  EXPECT_EQ(harness.text("automaticSubtitle"), QStringLiteral("Весь мир"));
  EXPECT_TRUE(harness.read("automaticCard", "marked").toBool());
  harness.grab(QStringLiteral("empty"));
  // The sheet is grabbed again after a resize, to capture the layout at 420x640.
  harness.resize(420, 640);
  harness.settle();
  harness.grab(QStringLiteral("empty-420x640"));
}

// Sorted rows: "../X", MX, Германия Berlin, Германия Munich, Нидерланды. An unknown code shows in
// capitals, and the path-like code gets the placeholder flag.
TEST_F(SheetTest, RowsShowNamesAndSafeFlagsAndATapHandsBackThatRow) {
  loadRegions(R"([{"country_code":"de","city":"Berlin"},{"country_code":"de","city":"Munich"},)"
              R"({"country_code":"../x"},{"country_code":"mx"},{"country_code":"nl"}])");
  open(ServerSelection::region("Германия", "de", "Munich"));

  EXPECT_EQ(harness.text("regionLabel0"), QStringLiteral("../X"));
  EXPECT_EQ(harness.text("regionLabel1"), QStringLiteral("MX"));
  EXPECT_EQ(harness.text("regionLabel2"), QStringLiteral("Германия"));
  EXPECT_EQ(harness.text("regionLabel4"), QStringLiteral("Нидерланды"));
  EXPECT_EQ(sheetRead(QStringLiteral("regionFlag0"), "source").toUrl(),
            QUrl(QStringLiteral("image://qel/assets/flags/placeholder.svg")));
  EXPECT_EQ(sheetRead(QStringLiteral("regionFlag2"), "source").toUrl(),
            QUrl(QStringLiteral("image://qel/assets/flags/de.svg")));
  EXPECT_FALSE(harness.read("automaticCard", "marked").toBool());
  EXPECT_FALSE(harness.read("regionRow2", "marked").toBool());  // Berlin
  EXPECT_TRUE(harness.read("regionRow3", "marked").toBool());   // Munich
  // The row's accessible name is the country label only; the city is not part of it.
  EXPECT_EQ(harness.accessibleName("regionRow3"), QStringLiteral("Германия"));
  harness.grab(QStringLiteral("regions"));
  harness.resize(420, 640);
  harness.settle();
  harness.grab(QStringLiteral("regions-420x640"));

  // Berlin's object is captured before the tap, because chosen() is checked by pointer equality.
  const ServerSelectionRef berlin = model().selections()[2];
  tapTwice(QStringLiteral("regionRow2"));
  EXPECT_EQ(chosen(), berlin);
  // Depth 1 with "/main" on top shows that the tap popped only the sheet.
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_EQ(navigator->top()->name(), QStringLiteral("/main"));
}

TEST_F(SheetTest, TheAutomaticCardHandsBackTheConstantOnce) {
  loadRegions(R"([{"country_code":"de"}])");
  // The current selection has no city, so the single "de" row, which also has none, is marked.
  open(ServerSelection::region("Германия", "de", std::nullopt));
  EXPECT_TRUE(harness.read("regionRow0", "marked").toBool());
  // The card's accessible name joins its label and subtitle with a comma.
  EXPECT_EQ(harness.accessibleName("automaticCard"), QStringLiteral("Супербыстрый, Весь мир"));
  tapTwice(QStringLiteral("automaticCard"));
  EXPECT_EQ(chosen(), ServerSelection::automatic());
  EXPECT_EQ(navigator->depth(), 1);
}

// The close button finishes the outcome with an empty inner optional and pops the sheet.
TEST_F(SheetTest, ClosingWithoutAChoiceHandsBackNothing) {
  loadRegions(R"([{"country_code":"de"}])");
  open(ServerSelection::automatic());
  harness.click("serverSelectorClose");
  ASSERT_TRUE(finish(result));
  ASSERT_TRUE(result->value);
  EXPECT_EQ(*result->value, std::nullopt);
  EXPECT_EQ(navigator->depth(), 1);

  // Once the sheet is gone, a new reply brings no rows back into the scene.
  loadRegions(R"([{"country_code":"nl"}])");  // the sheet is gone: nobody listens
  harness.settle();
  EXPECT_FALSE(harness.has("regionRow0"));
}

}  // namespace
}  // namespace qel::testing
