// The version check on the loopback backend: which prompt an answer opens,
// the skipped version, the required update that cannot be put off, the
// installer hook with its disconnect, and links that may leave the program.
#include "app/screens/main/update_check.h"

#include "app/screens/main/windows_update_sheets.h"
#include "app/widgets/update_prompt/update_prompt_model.h"
#include "support/url_launcher/recording_url_launcher.h"
#include "tests/app/screens/main/main_screen_fixture.h"

namespace qel::testing {
namespace {

// Records each installer request instead of showing it, so tests can call its callbacks directly.
class RecordingUpdateSheets : public WindowsUpdateSheets {
 public:
  std::vector<WindowsUpdateRequest> shown;
  void show(Navigator&, WindowsUpdateRequest request) override { shown.push_back(std::move(request)); }
};

class UpdateCheckTest : public MainScreenTest {
 protected:
  void SetUp() override {
    MainScreenTest::SetUp();
    // Set after the base SetUp but before openChecked builds the screen that reads it.
    versionCheck = true;
  }
  // A 200 whose body is the JSON text, served to the next version-check POST.
  void offer(const Json& reply) { backend.script("POST", "/v1/app/version-check", {200, reply.dump()}); }
  // The screen with its check answered.
  void openChecked(std::shared_ptr<WindowsUpdateSheets> sheets = nullptr) {
    // With `sheets` null, no installer sheet is available to the screen.
    MainScreenSetup s = setup();
    s.updateSheets = sheets;
    addMainRoute(navigator.table(), s);
    // Replaces the stack, so "/main" is the only route until a prompt is pushed over it.
    navigator.replace(navigator.table().build(QString::fromLatin1(RouteTable::kMain)));
    screen = qobject_cast<MainScreenModel*>(topRoute()->model())->findChild<MainScreenController*>();
    controller = screen->connection();
    // Exactly one check per opening; callers clear the backend record between openings so this
    // count starts from zero.
    ASSERT_TRUE(waitFor([&] { return backend.count("POST", "/v1/app/version-check") == 1; }));
    // Settle and pump let the answer be handled before the test looks at the top route.
    Settle();
    pump(100);
  }
  // The check's answer arrives on its own time.
  UpdatePromptModel* waitForPrompt() {
    // The waitFor result is ignored; on timeout this returns nullptr, and callers assert on it.
    waitFor([&] { return prompt() != nullptr; });
    return prompt();
  }
  UpdatePromptModel* prompt() {
    // Null unless the top route is the update prompt.
    return topRoute()->name() == "update-prompt" ? qobject_cast<UpdatePromptModel*>(topRoute()->model())
                                                 : nullptr;
  }

  RecordingUrlLauncher launcher;
};

TEST_F(UpdateCheckTest, NoUpdateOrASkippedVersionOpensNothing) {
  struct Case {
    const char* name;
    Json reply;
    std::optional<std::string> skipped;
  };
  // The skipped row offers the same version that was stored as skipped; an array body is not taken
  // as an answer.
  const Case cases[] = {
      {"no update", {{"update_available", false}, {"version", "9.9.9"}}, std::nullopt},
      {"skipped", {{"update_available", true}, {"version", "9.9.9"}, {"apk_link", "https://x.example/q"}}, "9.9.9"},
      {"not an answer", Json::array(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the record so openChecked's count of one covers only this row's request.
    backend.clearRecord();
    // The stored skip is not removed, so it remains for the rows after.
    if (c.skipped) preferences().setString(MainScreenController::kSkippedVersionKey, *c.skipped);
    offer(c.reply);
    openChecked();
    EXPECT_EQ(topRoute()->name(), "/main");
    // Closed so the next row opens a fresh screen and a fresh check.
    closeScreen();
  }
}

TEST_F(UpdateCheckTest, TheOfferTextsAndTheLaterButton) {
  offer({{"update_available", true}, {"version", "2.0.0"}, {"apk_link", "https://get.example/qel"},
         {"summary", "Быстрее."}, {"sha256", "   "}});
  openChecked();
  UpdatePromptModel* model = waitForPrompt();
  ASSERT_NE(model, nullptr) << "a link with an empty checksum gets the plain prompt";
  EXPECT_FALSE(model->required());
  EXPECT_EQ(model->title(), QStringLiteral("У НАС ВЫШЛО\nОБНОВЛЕНИЕ"));
  // Built as "Доступна новая версия " + version + ". " + summary.
  EXPECT_EQ(model->message(), QStringLiteral("Доступна новая версия 2.0.0. Быстрее."));
  // A true result means the prompt closes after launching the link.
  EXPECT_TRUE(model->update()) << "the sheet closes after the link";
  ASSERT_EQ(launcher.launched.size(), 1u);
  EXPECT_EQ(launcher.launched[0], QUrl(QStringLiteral("https://get.example/qel")));
  // "Later" stores the offered version, so the same offer is skipped next time.
  model->later();
  EXPECT_EQ(preferences().getString(MainScreenController::kSkippedVersionKey), "2.0.0");
}

TEST_F(UpdateCheckTest, UpdateMessagesWithAndWithoutVersionAndSummary) {
  using M = UpdatePromptModel;
  // A missing version gives "приложения", and a missing summary gives the standard closing
  // sentence.
  EXPECT_EQ(M::updateMessage(std::nullopt, std::nullopt),
            QStringLiteral("Доступна новая версия приложения. Обновись, чтобы получить последние улучшения."));
  EXPECT_EQ(M::updateMessage("1.2", std::nullopt),
            QStringLiteral("Доступна новая версия 1.2. Обновись, чтобы получить последние улучшения."));
  EXPECT_EQ(M::updateMessage(std::nullopt, "Новое."), QStringLiteral("Доступна новая версия приложения. Новое."));
}

TEST_F(UpdateCheckTest, ARequiredUpdateIgnoresTheSkipAndCannotBePutOff) {
  // The stored skip equals the required version; the prompt still opens.
  preferences().setString(MainScreenController::kSkippedVersionKey, "3.0.0");
  offer({{"update_available", true}, {"update_required", true}, {"version", "3.0.0"},
         {"apk_link", "https://get.example/qel"}});
  openChecked();
  UpdatePromptModel* model = waitForPrompt();
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(model->required());
  // Tap outside, Back and drag are all refused.
  EXPECT_FALSE(topRoute()->dismiss(Route::TapOutside));
  EXPECT_FALSE(topRoute()->dismiss(Route::Back));
  EXPECT_FALSE(topRoute()->dismiss(Route::Drag));
  // Update launches the link but returns false, so the prompt stays.
  EXPECT_FALSE(model->update()) << "it stays after the link";
  EXPECT_EQ(launcher.launched.size(), 1u);
  model->later();
  EXPECT_EQ(preferences().getString(MainScreenController::kSkippedVersionKey), "3.0.0");
  // After later() the same prompt is still on top.
  EXPECT_EQ(prompt(), model);
}

TEST_F(UpdateCheckTest, OnlyHttpsLinksLeaveTheProgram) {
  // Not one of these schemes reaches the launcher, whether launched or bypassed.
  for (const char* link : {"http://get.example/qel", "file:///etc/passwd", "javascript:alert(1)"}) {
    SCOPED_TRACE(link);
    backend.clearRecord();
    offer({{"update_available", true}, {"apk_link", link}});
    openChecked();
    ASSERT_NE(waitForPrompt(), nullptr);
    prompt()->update();
    EXPECT_TRUE(launcher.launched.empty());
    EXPECT_TRUE(launcher.bypassed.empty());
    closeScreen();
  }
}

TEST_F(UpdateCheckTest, ALinkWithItsChecksumGoesToTheInstallerSheetWhichDisconnectsFirst) {
  const auto recorded = std::make_shared<RecordingUpdateSheets>();
  RecordingUpdateSheets& sheets = *recorded;
  offer({{"update_available", true}, {"version", "4.0.0"}, {"apk_link", "https://get.example/qel.exe"},
         {"sha256", " abc123 "}, {"summary", "Новое."}});
  // With sheets supplied, a link that has a checksum goes to them and no prompt is pushed.
  openChecked(recorded);
  ASSERT_TRUE(waitFor([&] { return sheets.shown.size() == 1; }));
  EXPECT_EQ(topRoute()->name(), "/main");
  WindowsUpdateRequest& request = sheets.shown[0];
  EXPECT_EQ(request.downloadUrl, "https://get.example/qel.exe");
  // The checksum is trimmed: " abc123 " becomes "abc123".
  EXPECT_EQ(request.expectedSha256, "abc123");
  EXPECT_EQ(request.version, "4.0.0");
  EXPECT_EQ(request.summary, "Новое.");
  EXPECT_FALSE(request.mandatory);
  // The sheet's browser fallback opens the link through the same launcher.
  request.onOpenInBrowser();
  EXPECT_EQ(launcher.launched.size(), 1u);

  const size_t stops = callsOf("stopV2Ray");
  // Runs the hook while disconnected: no stop call is made.
  run(request.beforeLaunch());
  EXPECT_EQ(callsOf("stopV2Ray"), stops) << "nothing to stop while disconnected";
  connectByTap();
  // When connected, the hook stops the tunnel once and leaves the controller disconnected before
  // the installer starts.
  run(request.beforeLaunch());
  EXPECT_EQ(callsOf("stopV2Ray"), stops + 1);
  EXPECT_FALSE(controller->connected());
}

TEST_F(UpdateCheckTest, AFailedCheckIsOnlyPrinted) {
  // A 500 with a message shows no prompt; it only prints a line.
  backend.script("POST", "/v1/app/version-check", {500, R"({"message":"down"})"});
  openChecked();
  // Advances time until a console line begins with the failure prefix.
  ASSERT_TRUE(stepUntil([&] {
    for (const auto& line : ConsoleLines::lines())
      if (line.rfind("[MAIN] App version check failed: ", 0) == 0) return true;
    return false;
  }));
  EXPECT_EQ(topRoute()->name(), "/main");
}

}  // namespace
}  // namespace qel::testing
