// The main screen's view model over the real connection controller: it
// follows the controller's announcements and its taps reach the controller.
#include "app/screens/main/main_route.h"

#include "tests/app/screens/main/controller_fixture.h"

namespace qel::testing {
namespace {

class MainRouteTest : public ControllerTest {
 protected:
  // The lifecycle's part: the cached days, then the first load.
  void SetUp() override {
    ControllerTest::SetUp();
    if (!IsSkipped()) controller->subscription()->start();
  }
};

TEST_F(MainRouteTest, TheModelShowsTheControllersStateAndTapsConnectAndDisconnect) {
  auto owned = mainScreenModel(controller);
  MainScreenModel& model = *owned;
  ASSERT_TRUE(waitFor([&] { return controller->subscription()->loaded(); }));
  EXPECT_EQ(model.semanticsValue(), QStringLiteral("DISCONNECTED"));
  EXPECT_TRUE(model.toggleEnabled());

  int changes = 0;
  QObject::connect(&model, &MainScreenModel::changed, [&changes] { ++changes; });
  const size_t before = starts.size();
  model.toggle();
  EXPECT_EQ(model.semanticsValue(), QStringLiteral("CONNECTING"));
  ASSERT_TRUE(stepUntil([&] { return starts.size() > before; }));
  ASSERT_TRUE(waitFor([&] { return controller->connected() && !controller->connecting(); }));
  EXPECT_GT(changes, 0);
  EXPECT_EQ(model.semanticsValue(), QStringLiteral("CONNECTED"));
  EXPECT_EQ(model.chipText(), QStringLiteral("ПРОВЕРЯЕМ ПОДКЛЮЧЕНИЕ"));
  EXPECT_FALSE(model.toggleEnabled()) << "the cooldown follows the tap";
  step(ConnectionController::kToggleCooldown);
  EXPECT_TRUE(model.toggleEnabled());

  model.toggle();
  ASSERT_TRUE(waitFor([&] { return !controller->disconnecting() && !controller->connected(); }));
  EXPECT_EQ(model.semanticsValue(), QStringLiteral("DISCONNECTED"));
}

TEST_F(MainRouteTest, TapsTheScreenDoesNotOfferStayInert) {
  auto owned = mainScreenModel(controller);
  MainScreenModel& model = *owned;
  ASSERT_TRUE(waitFor([&] { return controller->subscription()->loaded(); }));
  EXPECT_FALSE(model.menuEnabled());
  EXPECT_FALSE(model.availabilityEnabled());
  EXPECT_FALSE(model.serverCardEnabled());
}

TEST_F(MainRouteTest, TheModelOutlivingTheControllersLastOtherOwnerStillReadsIt) {
  auto owned = mainScreenModel(controller);
  MainScreenModel& model = *owned;
  controller->attach({});
  controller.reset();
  EXPECT_EQ(model.chipText(), QStringLiteral("НЕ ПОДКЛЮЧЁН"));
}

}  // namespace
}  // namespace qel::testing
