// Which links leave the program, and that they reach only the launcher.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QGuiApplication>

#include "app/services/platform/url_opener.h"
#include "support/event_loop/run_until.h"
#include "support/url_launcher/recording_url_launcher.h"

namespace qel {
namespace {

constexpr UrlKinds kWeb = UrlKind::web;
constexpr UrlKinds kTelegram = UrlKind::telegram;
constexpr UrlKinds kMail = UrlKind::mail;
constexpr UrlKinds kBackendLinks = UrlKind::web | UrlKind::telegram;
constexpr UrlKinds kAll = UrlKind::web | UrlKind::telegram | UrlKind::mail;

TEST(UrlOpener, OnlyTheAllowedKindsPass) {
  struct Case {
    const char* url;
    UrlKinds allowed;
    bool opens;
  };
  for (const Case& c : {
           Case{"https://pay.example/checkout?id=7", kWeb, true},
           Case{"HTTPS://Pay.Example/x", kWeb, true},
           Case{"https://pay.example/checkout", kMail, false},
           Case{"https://user:secret@pay.example/", kWeb, false},
           Case{"https://user@pay.example/", kWeb, false},
           Case{"https:///path-only", kWeb, false},
           Case{"https:pay.example", kWeb, false},
           Case{"http://pay.example/", kAll, false},
           Case{"tg://resolve?domain=qel_bot&start=tg-1", kBackendLinks, true},
           Case{"tg://resolve?domain=qel_bot", kWeb, false},
           Case{"mailto:support@qel.example", kMail, true},
           Case{"mailto:support@qel.example", kBackendLinks, false},
           Case{"mailto:", kMail, false},
           Case{"file:///etc/passwd", kAll, false},
           Case{"javascript:alert(1)", kAll, false},
           Case{"ftp://files.example/a", kAll, false},
           Case{"//pay.example/relative", kAll, false},
           Case{"pay.example", kAll, false},
           Case{"https://pay.example/a b", kWeb, false},
           Case{"", kAll, false},
       }) {
    SCOPED_TRACE(c.url);
    testing::RecordingUrlLauncher launcher;
    UrlOpener opener;
    EXPECT_EQ(opener.canOpen(QString::fromUtf8(c.url), c.allowed), c.opens);
    EXPECT_EQ(opener.open(QString::fromUtf8(c.url), c.allowed), c.opens);
    ASSERT_EQ(launcher.launched.size(), c.opens ? 1u : 0u);
    if (c.opens) EXPECT_EQ(launcher.launched[0], QUrl(QString::fromUtf8(c.url)));
  }
}

TEST(UrlOpener, ALinkTheLauncherDoesNotTakeIsNotOpened) {
  testing::RecordingUrlLauncher launcher;
  launcher.answer = false;
  EXPECT_TRUE(UrlOpener().canOpen("https://pay.example/", kWeb));
  EXPECT_FALSE(UrlOpener().open("https://pay.example/", kWeb));
  EXPECT_EQ(launcher.launched.size(), 1u);
}

TEST(UrlOpener, AGivenLauncherIsUsedOverTheCurrentOne) {
  testing::RecordingUrlLauncher current;
  testing::RecordingUrlLauncher given;  // now the current one too
  testing::RecordingUrlLauncher later;
  UrlOpener opener(given);
  EXPECT_TRUE(opener.open("mailto:support@qel.example", kMail));
  EXPECT_EQ(given.launched.size(), 1u);
  EXPECT_TRUE(later.launched.empty());
}

TEST(RecordingUrlLauncher, TakesWhatIsHandedStraightToTheDesktop) {
  testing::EnsureApplication<QGuiApplication>();
  testing::RecordingUrlLauncher launcher;
  EXPECT_TRUE(QDesktopServices::openUrl(QUrl("https://pay.example/")));
  EXPECT_TRUE(QDesktopServices::openUrl(QUrl("tg://resolve?domain=qel_bot")));
  ASSERT_EQ(launcher.bypassed.size(), 2u);
  EXPECT_TRUE(launcher.launched.empty());
}

}  // namespace
}  // namespace qel
