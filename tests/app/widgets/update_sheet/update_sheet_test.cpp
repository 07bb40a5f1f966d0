// The update sheet through the real route host, over a real download from
// the loopback backend: the texts and buttons of every phase, the plate and
// the byte read-out, cancel and retry, and what closing the sheet does.
#include <gtest/gtest.h>

#include <QQuickItem>

#include <fstream>
#include <memory>

#include "app/services/storage/storage_paths.h"
#include "app/shell/kit/motion_switch.h"
#include "app/shell/navigator/navigator.h"
#include "app/widgets/update_sheet/windows_update_sheet_model.h"
#include "app/widgets/update_sheet/windows_update_sheet_route.h"
#include "support/event_loop/run_until.h"
#include "support/view_harness/view_harness.h"
#include "update_download/update_download.h"

namespace qel::testing {
namespace {

using Phase = WindowsUpdatePhase;

// The key that harness.itemIn uses to find items inside the sheet's route: "route:" followed by
// the sheet's route name.
const QString kSheet = QStringLiteral("route:") + QString::fromLatin1(kWindowsUpdateSheetRouteName);

class UpdateSheetTest : public ::testing::Test {
 protected:
  // Animations are switched off so that settle() sees the final layout without waiting on
  // transitions. Storage goes under the temp folder, and a base page is pushed first so the sheet
  // opens over something and closing it leaves a route behind.
  UpdateSheetTest() {
    MotionSwitch::instance().setAnimationsEnabled(false);
    storage_paths::setRoot(QString::fromStdString((temp.path() / "root").string()));
    harness.load(QStringLiteral("shell/navigator/RouteHost.qml"),
                 {{QStringLiteral("navigator"), QVariant::fromValue(navigator.get())}});
    navigator->push(RouteSpec::page(QStringLiteral("/main"),
                                    basePageUrl()));
    harness.settle();
  }
  // Both the motion switch and the storage root are process-wide, so they are put back here;
  // otherwise they would carry over into later tests.
  ~UpdateSheetTest() override {
    MotionSwitch::instance().setAnimationsEnabled(true);
    storage_paths::setRoot({});
  }

  // One served installer together with the sheet setup around it. By default a 10 MiB payload is
  // held by the server after 5 MiB, so a download stops at half until release() is called.
  struct Offer {
    std::string bytes = payload(10 * kMiB);
    ServedFile file = {.holdAfter = 5 * kMiB};
    std::optional<QString> sha;  // the payload's unless given
    bool mandatory = false;
    std::optional<QString> version = QStringLiteral("2.0");
    std::optional<QString> summary = QStringLiteral("Быстрее переключает серверы.");
  };
  // The payload is copied into the served file before serving, so every case sends exactly the
  // bytes whose hash is expected.
  void open(Offer offer) {
    offer.file.bytes = offer.bytes;
    backend.server().serveFile("/dl/Qel-Setup.exe", offer.file);
    WindowsUpdateSheetModel::Setup setup;
    setup.updater = updater;
    setup.downloadUrl = backend.url("/dl/Qel-Setup.exe");
    // With no sha given, the expected hash is that of the payload, so verification passes unless a
    // case overrides it.
    setup.expectedSha256 = offer.sha.value_or(sha256Hex(offer.bytes));
    setup.onOpenInBrowser = [this] { ++browserOpens; };
    setup.version = offer.version;
    setup.summary = offer.summary;
    setup.mandatory = offer.mandatory;
    // The coroutine polls launchReleased every 5 ms, so the updater stays in the launching phase
    // until a test sets the flag.
    setup.beforeLaunch = [this]() -> QCoro::Task<void> {
      // Holds in the launching phase until the test lets it go.
      while (!launchReleased) co_await Scheduler::current().sleep(std::chrono::milliseconds(5));
    };
    // The route id is kept because shown() checks it against the navigator.
    id = showWindowsUpdateSheet(*navigator, std::move(setup));
    harness.settle();
  }
  bool shown() { return navigator->isActive(id); }
  QString text(const QString& name) { return harness.itemIn(kSheet, name)->property("text").toString(); }
  bool visible(const QString& name) { return harness.itemIn(kSheet, name)->isVisible(); }
  // Tests read progress from this height: 0 on the offer, 40 at 5 of 10 MiB, and 80 from verifying
  // on.
  double fillHeight() { return harness.itemIn(kSheet, "glowPlateFill")->height(); }
  // Taps the control of the sheet on top, where it stands once its layout
  // has settled.
  void tap(const QString& name) {
    // The layout is polished before the control's geometry is read; otherwise mapToScene could
    // give the position the control had before layout, and the click would miss it.
    harness.itemIn(kSheet, "updateContent")->ensurePolished();
    QQuickItem* control = harness.itemIn(kSheet, name);
    harness.clickAt(control->mapToScene(QPointF(control->width() / 2, control->height() / 2)));
    harness.settle();
  }
  // Lets the held download and the launch go, and waits for the quit, so no
  // transfer outlives the test.
  void finish() {
    backend.server().release();
    launchReleased = true;
    ASSERT_TRUE(RunUntil([&] { return rig.quits == 1; }));
  }
  // Runs the event loop until the updater's state meets the test or RunUntil gives up. It then
  // settles so the QML shows that state before the caller asserts on it, and returns whether the
  // state was reached.
  bool waitFor(const std::function<bool(const WindowsUpdateState&)>& test) {
    const bool met = RunUntil([&] { return test(updater->state()); });
    harness.settle();
    return met;
  }
  bool waitForBytes(qint64 bytes) {
    return waitFor([bytes](const auto& s) { return s.receivedBytes == bytes; });
  }
  // An empty label means that button must be hidden; its text is compared only when it is expected
  // to show.
  void expectButtons(const QString& primary, const QString& ghost) {
    EXPECT_EQ(visible("updatePrimary"), !primary.isEmpty());
    if (!primary.isEmpty()) EXPECT_EQ(text("updatePrimary"), primary);
    EXPECT_EQ(visible("updateGhost"), !ghost.isEmpty());
    if (!ghost.isEmpty()) EXPECT_EQ(text("updateGhost"), ghost);
  }
  // A folder that cannot be made: its parent is a regular file.
  QString underAFile() {
    std::ofstream((temp.path() / "plainfile").string()) << "x";
    return QString::fromStdString((temp.path() / "plainfile" / "updates").string());
  }

  // First: it makes the application object that TLS needs.
  ViewHarness harness{QStringLiteral("update_sheet")};
  TempDir temp;
  TrustedBackend backend;
  UpdaterRig rig{temp};
  std::shared_ptr<WindowsUpdater> updater = rig.make();
  std::unique_ptr<Navigator> navigator = std::make_unique<Navigator>();
  RouteId id = 0;
  int browserOpens = 0;
  // Read by the beforeLaunch coroutine that open() installs; a test sets it to let the launch go
  // on.
  bool launchReleased = false;
};

// Each case varies version and summary. A null state skips the screenshot for a case whose texts
// repeat an earlier one.
TEST_F(UpdateSheetTest, TheOfferNamesTheVersionAndTheSummaryPresent) {
  struct Case {
    std::optional<QString> version;
    std::optional<QString> summary;
    QString body;
    const char* state;
  };
  const QString install = QStringLiteral("VPN отключится, приложение закроется и откроется установщик.");
  // Version and summary are joined by a newline. An empty summary leaves only the version line,
  // and an empty or missing version falls back to the install notice.
  for (const Case& c : {Case{QStringLiteral("2.0"), QStringLiteral("Быстрее переключает серверы."),
                             QStringLiteral("Версия 2.0\nБыстрее переключает серверы."), "available"},
                        Case{QStringLiteral("2.0"), QString(), QStringLiteral("Версия 2.0"), "available-version-only"},
                        Case{QString(), std::nullopt, install, "available-no-version"},
                        Case{std::nullopt, std::nullopt, install, nullptr}}) {
    SCOPED_TRACE(c.body.toStdString());
    open({.version = c.version, .summary = c.summary});
    EXPECT_EQ(text("updateTitle"), QStringLiteral("ВЫШЛО ОБНОВЛЕНИЕ"));
    EXPECT_EQ(text("updateBody"), c.body);
    EXPECT_TRUE(visible("updateClose"));
    EXPECT_FALSE(visible("updateBytes"));
    expectButtons(QStringLiteral("ОБНОВИТЬ"), QStringLiteral("ПОЗЖЕ"));
    EXPECT_EQ(fillHeight(), 0);
    if (c.state) harness.grabBothSizes(QString::fromLatin1(c.state));
    // The sheet is closed each round so the next open() starts a fresh one.
    tap("updateGhost");  // "ПОЗЖЕ"
    EXPECT_FALSE(shown());
  }
  // "ПОЗЖЕ" never starts a download, so no request reached the server.
  EXPECT_TRUE(backend.server().requests().empty());
}

TEST_F(UpdateSheetTest, AMandatoryOfferCannotBeDismissed) {
  open({.mandatory = true});
  EXPECT_FALSE(visible("updateClose"));
  expectButtons(QStringLiteral("ОБНОВИТЬ"), QString());
  harness.grabBothSizes("available-mandatory");
  // A click on the barrier, Escape and a drag dismiss are each refused while the offer is
  // mandatory.
  harness.clickAt({236, 60});  // the barrier above the card
  harness.key(Qt::Key_Escape);
  EXPECT_FALSE(navigator->top()->dismiss(Route::Drag));
  EXPECT_TRUE(shown());
}

TEST_F(UpdateSheetTest, TheDownloadShowsItsBytesAndFillsThePlateThenLaunches) {
  open({});
  tap("updatePrimary");  // "ОБНОВИТЬ"
  // The server holds at 5 MiB, so the sheet is checked while it shows a download at half.
  ASSERT_TRUE(waitForBytes(5 * kMiB));
  EXPECT_EQ(text("updateTitle"), QStringLiteral("СКАЧИВАЕМ"));
  EXPECT_EQ(text("updateBody"),
            QStringLiteral("Сверяем контрольную сумму: запустим только тот файл, который выпустили мы."));
  EXPECT_EQ(text("updateBytesText"), QStringLiteral("5.0 из 10.0 МБ"));
  EXPECT_EQ(fillHeight(), 40);
  EXPECT_FALSE(visible("updateClose"));
  expectButtons(QString(), QStringLiteral("ОТМЕНА"));
  harness.grabBothSizes("downloading");

  // Verifying can pass within one loop turn, and waitFor might never see it. Checking from inside
  // stateChanged catches the sheet while the phase is verifying.
  QObject::connect(updater.get(), &WindowsUpdater::stateChanged, [this] {
    if (updater->state().phase != Phase::verifying) return;
    EXPECT_EQ(text("updateTitle"), QStringLiteral("ПРОВЕРЯЕМ ФАЙЛ"));
    EXPECT_EQ(fillHeight(), 80);
    EXPECT_FALSE(visible("updateBytes"));
    expectButtons(QString(), QStringLiteral("ОТМЕНА"));
    harness.grabBothSizes("verifying");
  });
  backend.server().release();
  // The phase stays at launching because beforeLaunch waits on launchReleased, which finish()
  // sets.
  ASSERT_TRUE(waitFor([](const auto& s) { return s.phase == Phase::launching; }));
  EXPECT_EQ(text("updateTitle"), QStringLiteral("ЗАПУСКАЕМ УСТАНОВЩИК"));
  EXPECT_EQ(text("updateBody"), QStringLiteral("VPN отключится, приложение закроется и откроется установщик."));
  EXPECT_EQ(fillHeight(), 80);
  expectButtons(QString(), QString());
  EXPECT_FALSE(visible("updateClose"));
  harness.grabBothSizes("launching");
  finish();
  // The launcher was called exactly once for the one download.
  EXPECT_EQ(rig.launcher->calls.size(), 1u);
}

TEST_F(UpdateSheetTest, WithoutALengthTheReadoutIsInMegabytesAndThePlateStaysEmpty) {
  // Without a length header the sheet has no total, so the read-out shows only the bytes received
  // in MB and the plate cannot fill.
  open({.file = {.sendLength = false, .holdAfter = 5 * kMiB}});
  tap("updatePrimary");
  ASSERT_TRUE(waitForBytes(5 * kMiB));
  EXPECT_EQ(text("updateBytesText"), QStringLiteral("5.0 MB"));
  EXPECT_EQ(fillHeight(), 0);
  harness.grabBothSizes("downloading-no-length");
  finish();
}

TEST_F(UpdateSheetTest, CancelReturnsToTheOfferAtOnceAndUpdateStartsAgainFromZero) {
  open({});
  tap("updatePrimary");
  ASSERT_TRUE(waitForBytes(5 * kMiB));
  // Cancel takes effect while the server is still holding the transfer.
  tap("updateGhost");  // "ОТМЕНА" while the server holds
  // The phase falls back to available at once, with no wait, and the partial file is gone.
  EXPECT_EQ(updater->state().phase, Phase::available);
  EXPECT_EQ(text("updateTitle"), QStringLiteral("ВЫШЛО ОБНОВЛЕНИЕ"));
  EXPECT_TRUE(rig.files().isEmpty());

  std::vector<qint64> received;
  // Every state change is recorded, so the first value shows whether the new run starts at 0 or
  // resumes at 5 MiB.
  QObject::connect(updater.get(), &WindowsUpdater::stateChanged, [&] { received.push_back(updater->state().receivedBytes); });
  tap("updatePrimary");  // "ОБНОВИТЬ"
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.front(), 0);
  ASSERT_TRUE(waitForBytes(5 * kMiB));
  finish();
}

TEST_F(UpdateSheetTest, ClosingTheSheetMidDownloadLeavesNoFile) {
  open({});
  tap("updatePrimary");
  ASSERT_TRUE(waitForBytes(5 * kMiB));
  ASSERT_EQ(rig.files(), QStringList{"Qel-Setup.exe"});
  // Dropping the test's own reference leaves the sheet and its running download as the only
  // owners. expiry then shows that closing the sheet released them both.
  std::weak_ptr<WindowsUpdater> watched = updater;
  updater.reset();  // the sheet and its run hold it now
  // A click on the barrier closes a sheet that is not mandatory.
  harness.clickAt({236, 60});
  EXPECT_FALSE(shown());
  ASSERT_TRUE(RunUntil([&] { return watched.expired(); }));
  EXPECT_TRUE(rig.files().isEmpty());
}

TEST_F(UpdateSheetTest, EachFailureHasItsTextAndItsWayOn) {
  const QString retry = QStringLiteral("ПОВТОРИТЬ");
  const QString browser = QStringLiteral("СКАЧАТЬ В БРАУЗЕРЕ");
  struct Case {
    const char* state;
    std::function<void(Offer&)> arrange;
    QString body;
    QString primary;
    QString ghost;
  };
  // Each case breaks one step: a 404 response, a wrong hash, a storage folder beneath a file, or a
  // launcher that answers false.
  const std::vector<Case> cases = {
      {"failed-network", [](Offer& o) { o.file = {.status = 404}; },
       QStringLiteral("Файл не докачался. Проверь соединение и попробуй снова."), retry, browser},
      {"failed-checksum", [](Offer& o) { o.sha = sha256Hex("other"); },
       QStringLiteral("Контрольная сумма не совпала — файл повреждён или подменён. Мы его удалили."), retry, browser},
      {"failed-storage", [this](Offer&) { rig.folder = underAFile(); },
       QStringLiteral("Некуда сохранить файл: проверь свободное место на диске."), retry, browser},
      {"failed-launch", [this](Offer&) { rig.launcher->answer = false; },
       QStringLiteral("Установщик не запустился. Скачай его вручную."), browser, QStringLiteral("ПОЗЖЕ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // A 64 KiB payload with no hold, so each download runs to its end or its failure.
    Offer offer{.bytes = payload(64 * 1024), .file = {}};
    c.arrange(offer);
    // Clears the failed state left by the previous case before a new sheet opens.
    updater->reset();
    open(offer);
    tap("updatePrimary");
    // The launch failure happens only after the launch gate opens, so the test waits for launching
    // first and then releases it.
    if (QString::fromLatin1(c.state) == "failed-launch") {
      ASSERT_TRUE(waitFor([](const auto& s) { return s.phase == Phase::launching; }));
      launchReleased = true;
    }
    ASSERT_TRUE(waitFor([](const auto& s) { return s.phase == Phase::failed; }));
    EXPECT_EQ(text("updateTitle"), QStringLiteral("ОБНОВЛЕНИЕ НЕ УСТАНОВЛЕНО"));
    EXPECT_EQ(text("updateBody"), c.body);
    EXPECT_EQ(harness.itemIn(kSheet, "glowPlateIcon")->property("tint").value<QColor>(), QColor(0xFFEE3131));
    EXPECT_TRUE(visible("updateClose"));
    expectButtons(c.primary, c.ghost);
    harness.grabBothSizes(QString::fromLatin1(c.state));
    const int opens = browserOpens;
    // The browser button is the primary one only for failed-launch; in the other cases it is the
    // ghost. Tapping it counts one browser open.
    tap(c.primary == browser ? "updatePrimary" : "updateGhost");  // the browser closes the sheet
    EXPECT_EQ(browserOpens, opens + 1);
    EXPECT_FALSE(shown());
    // Points the rig back at a folder that can be made and lets the launcher succeed again, so the
    // next case fails only in its own way.
    rig.folder = QString::fromStdString((temp.path() / "data" / "updates").string());
    rig.launcher->answer = true;
  }
}

// The wrong hash fails every run. Tapping retry must add exactly one request to the server,
// proving a new download rather than a reuse of the old file.
TEST_F(UpdateSheetTest, RetryStartsANewDownload) {
  open({.bytes = payload(64 * 1024), .file = {}, .sha = sha256Hex("other")});
  tap("updatePrimary");
  ASSERT_TRUE(waitFor([](const auto& s) { return s.phase == Phase::failed; }));
  const std::size_t requests = backend.server().requests().size();
  tap("updatePrimary");  // "ПОВТОРИТЬ"
  ASSERT_TRUE(waitFor([](const auto& s) { return s.phase == Phase::failed; }));
  EXPECT_EQ(backend.server().requests().size(), requests + 1);
}

TEST_F(UpdateSheetTest, AMandatorySheetLetsGoOnlyAfterAFailedLaunch) {
  rig.launcher->answer = false;
  open({.bytes = payload(64 * 1024), .file = {}, .mandatory = true});
  tap("updatePrimary");
  ASSERT_TRUE(waitFor([](const auto& s) { return s.phase == Phase::launching; }));
  launchReleased = true;
  ASSERT_TRUE(waitFor([](const auto& s) { return s.phase == Phase::failed; }));
  EXPECT_FALSE(visible("updateClose"));
  expectButtons(QStringLiteral("СКАЧАТЬ В БРАУЗЕРЕ"), QStringLiteral("ПОЗЖЕ"));
  harness.grabBothSizes("failed-launch-mandatory");
  // Opening the browser from a mandatory sheet counts one open but keeps the sheet. Only "ПОЗЖЕ"
  // closes it.
  tap("updatePrimary");  // the browser: a mandatory sheet stays
  EXPECT_EQ(browserOpens, 1);
  EXPECT_TRUE(shown());
  tap("updateGhost");  // "ПОЗЖЕ"
  EXPECT_FALSE(shown());
}

TEST(UpdateSheetMegabytes, OneDecimalOfBinaryMegabytes) {
  struct Case {
    qint64 bytes;
    const char* text;
  };
  // The divisor is 1048576 and the result is rounded to one decimal: 1000000 gives 0.954 and shows
  // "1.0", while 1153434 gives 1.1000004 and shows "1.1".
  for (const Case& c : {Case{0, "0.0"}, Case{1000000, "1.0"}, Case{5242880, "5.0"}, Case{10485760, "10.0"},
                        Case{104857600, "100.0"}, Case{1153434, "1.1"}}) {
    EXPECT_EQ(WindowsUpdateSheetModel::_megabytes(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
  }
}

}  // namespace
}  // namespace qel::testing
