// The document viewer over the real asset folder: both legal documents
// read and scroll, a missing or damaged asset shows the failure, a long
// title is cut on one line, and the back chevron closes its own page.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <filesystem>

#include "app/screens/documents/document_routes.h"
#include "app/screens/documents/document_viewer_screen.h"
#include "app/shell/kit/asset_bundle.h"
#include "app/shell/navigator/navigator.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"
#include "support/view_harness/view_harness.h"

namespace qel::testing {
namespace {

class DocumentViewerTest : public ::testing::Test {
 protected:
  // Builds the shared application once for the suite, before any fixture builds the harness and
  // its view.
  static void SetUpTestSuite() { EnsureApplication<QGuiApplication>(); }

  // Hands the harness a pointer to the screen, so the screen must stay alive for as long as the
  // view is shown.
  void show(DocumentViewerScreen& screen) {
    harness.loadWithModel(QStringLiteral("screens/documents/DocumentViewerScreen.qml"), &screen);
  }
  // Grabs the state at the harness's default size and again at 420x640 under a suffixed name, then
  // restores the default size so later steps in the same test lay out as before.
  void grabBoth(const QString& state) {
    harness.grab(state);
    harness.resize(420, 640);
    harness.grab(state + "-420x640");
    harness.resize(ViewHarness::kWidth, ViewHarness::kHeight);
  }
  // A finger drag upwards over the item, in small steps.
  void dragUp(const QString& name) {
    // Presses at the horizontal middle, 80% down the item. Twenty 20 px moves then travel 400 px
    // upwards. The release lands at the last move's point, so the gesture ends where it was
    // dragged.
    QQuickItem* target = harness.item(name);
    const QPoint from = target->mapToScene(QPointF(target->width() / 2, target->height() * 0.8)).toPoint();
    QTest::mousePress(&harness.window(), Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 20; ++step) QTest::mouseMove(&harness.window(), from - QPoint(0, step * 20), 10);
    QTest::mouseRelease(&harness.window(), Qt::LeftButton, Qt::NoModifier, from - QPoint(0, 400), 10);
    // Lets any flick that follows the release run out before the caller reads contentY.
    harness.settle();
  }

  ViewHarness harness{QStringLiteral("documents")};
};

TEST_F(DocumentViewerTest, BothLegalDocumentsLoadAndScroll) {
  // Each document gets a fresh screen but the same harness, so SCOPED_TRACE names which document a
  // failure belongs to.
  for (const LegalDocument& document : {kPrivacyPolicy, kTermsOfUse}) {
    DocumentViewerScreen screen(QString::fromUtf8(document.title), QString::fromUtf8(document.assetPath));
    // Read on the next turn: the spinner comes first.
    EXPECT_TRUE(screen.loading());
    show(screen);
    harness.settle();
    SCOPED_TRACE(document.title);
    EXPECT_FALSE(harness.visible("documentSpinner"));
    EXPECT_FALSE(harness.visible("documentError"));
    EXPECT_EQ(harness.text("documentTitle"), QString::fromUtf8(document.title));
    // Only the title's first word is checked, for example "A" for a title "A B". That shows the
    // text is this document's without fixing the rest of its wording.
    EXPECT_TRUE(harness.text("documentText").startsWith(QString::fromUtf8(document.title).section(' ', 0, 0)));
    EXPECT_EQ(harness.read("documentText", "textFormat").toInt(), Qt::PlainText);
    QQuickItem* scroller = harness.item("documentScroller");
    // The content must be taller than the viewport, or the drag below could never move contentY
    // and the scroll check would fail for that reason alone.
    EXPECT_GT(scroller->property("contentHeight").toReal(), scroller->height());
    grabBoth(document.assetPath == kPrivacyPolicy.assetPath ? "privacy" : "terms");
    dragUp("documentScroller");
    EXPECT_GT(scroller->property("contentY").toReal(), 0);
  }
}

TEST_F(DocumentViewerTest, AMissingAssetShowsTheFailure) {
  // The asset folder has no file at this name, so the read must fail rather than show an empty
  // text.
  DocumentViewerScreen screen(QStringLiteral("Пользовательское соглашение"), QStringLiteral("assets/docs/нет такого.txt"));
  show(screen);
  harness.settle();
  EXPECT_FALSE(screen.loading());
  EXPECT_TRUE(harness.visible("documentError"));
  EXPECT_EQ(harness.text("documentError"), "Не удалось загрузить документ");
  EXPECT_FALSE(harness.visible("documentSpinner"));
  // With the scroller hidden, the back button is the only way off the screen, so it must stay
  // visible.
  EXPECT_FALSE(harness.visible("documentScroller"));
  EXPECT_TRUE(harness.visible("documentBack"));
  grabBoth("missing");
}

TEST_F(DocumentViewerTest, ALongTitleIsCutOnOneLine) {
  DocumentViewerScreen screen(
      QStringLiteral("Политика конфиденциальности и обработки персональных данных пользователей сервиса"),
      QString::fromUtf8(kPrivacyPolicy.assetPath));
  show(screen);
  // Resizes before settling, so the title is first laid out at the narrow width where it cannot
  // fit.
  harness.resize(420, 640);
  harness.settle();
  EXPECT_TRUE(harness.read("documentTitle", "truncated").toBool());
  EXPECT_EQ(harness.read("documentTitle", "lineCount").toInt(), 1);
  QQuickItem* title = harness.item("documentTitle");
  // The cut title still starts at scene x 48 or further right.
  EXPECT_GE(title->mapToScene(QPointF(0, 0)).x(), 48);
  harness.grab("long-title-420x640");
}

TEST_F(DocumentViewerTest, TheBundleReadsOnlyUtf8FilesInsideItsFolder) {
  TempDir folder;
  // An ASSERT inside the lambda only leaves the lambda. A failed open records a failure and the
  // test goes on.
  const auto write = [&](const char* name, const QByteArray& bytes) {
    QFile file(QString::fromStdString((folder.path() / name).string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  write("good.txt", QStringLiteral("Текст").toUtf8());
  write("bad.txt", QByteArray("\xff\xfe\x41", 3));
  write("empty.txt", {});
  // A link inside the folder whose target lies outside it. The name looks local, yet the read must
  // be refused.
  std::filesystem::create_symlink("/etc/hostname", folder.path() / "out.txt");
  AssetBundle bundle;
  bundle.setFolder(QString::fromStdString(folder.path().string()));
  EXPECT_EQ(bundle.loadString("good.txt"), "Текст");
  // An empty file reads as an empty string instead of throwing.
  EXPECT_EQ(bundle.loadString("empty.txt"), "");
  // Bad bytes, an absent file, a ".." escape, the outward link, an absolute path and an empty name
  // must each throw runtime_error. The streamed name shows which one did not.
  for (const char* refused : {"bad.txt", "missing.txt", "../good.txt", "out.txt", "/etc/hostname", ""})
    EXPECT_THROW(bundle.loadString(QString::fromUtf8(refused)), std::runtime_error) << refused;
}

TEST_F(DocumentViewerTest, TheBackChevronClosesItsOwnPage) {
  Navigator navigator;
  // The navigator is passed to RouteHost as a property, so the pushes below show up as pages in
  // the view.
  harness.load(QStringLiteral("shell/navigator/RouteHost.qml"),
               {{QStringLiteral("navigator"), QVariant::fromValue(&navigator)}});
  // The privacy page is kept as the base and the terms page goes on top. Closing must pop only the
  // top page.
  const RouteId base = navigator.push(documentViewerRoute(kPrivacyPolicy));
  navigator.push(documentViewerRoute(kTermsOfUse));
  harness.settle();
  // The back item is looked up inside the document route and pressed at its centre in scene
  // coordinates.
  QQuickItem* back = harness.itemIn("route:document", "documentBack");
  const QPointF where = back->mapToScene(QPointF(back->width() / 2, back->height() / 2));
  harness.clickAt(where);
  // A depth of 1 with the base on top shows that exactly one page was popped, not both.
  ASSERT_EQ(navigator.depth(), 1);
  EXPECT_EQ(navigator.top()->id(), base);
}

}  // namespace
}  // namespace qel::testing
