// The updater's pure parts: file names, state copies and the fraction.
#include <gtest/gtest.h>

#include "app/services/update/windows_updater.h"

namespace qel {
namespace {

// The name is taken from the link's last path segment, percent-decoded, sanitized and cut before
// the query. With no usable segment it becomes update-<version>.exe, or update-latest.exe when
// there is no version. A decoded ../ turns into ._ because the slash becomes an underscore and the
// dot run folds.
TEST(WindowsUpdaterNames, InstallerFileNameFromTheLinkElseFromTheVersion) {
  struct Case {
    const char* url;
    std::optional<QString> version;
    const char* name;
  };
  for (const Case& c : {
           Case{"https://cdn.example/dl/Setup (1).EXE", QStringLiteral("2.0"), "Setup__1_.EXE"},
           Case{"https://cdn.example/dl/Setup%20(1).EXE", std::nullopt, "Setup__1_.EXE"},
           Case{"https://cdn.example/dl/installer", QStringLiteral("2.0"), "update-2.0.exe"},
           Case{"https://cdn.example/dl/a..b...exe", QStringLiteral("2.0"), "a.b.exe"},
           Case{"https://cdn.example/dl/qel.exe?sig=1", QStringLiteral("2.0"), "qel.exe"},
           Case{"https://cdn.example/dl/", QStringLiteral("3.1 beta"), "update-3.1_beta.exe"},
           Case{"https://cdn.example", std::nullopt, "update-latest.exe"},
           Case{"https://cdn.example/dl/%2E%2E%2Fevil.exe", std::nullopt, "._evil.exe"},
           Case{"https://cdn.example/dl/..exe", QStringLiteral("2.0"), ".exe"},
       }) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(WindowsUpdater::_installerFileName(QString::fromUtf8(c.url), c.version), QString::fromUtf8(c.name));
  }
}

// ASCII letters, digits, dot, dash and underscore stay as they are. Every other character becomes
// one underscore, so the ten Cyrillic letters plus the space give eleven. A run of dots folds to
// one.
TEST(WindowsUpdaterNames, SanitizeKeepsSafeCharactersAndFoldsDotRuns) {
  EXPECT_EQ(WindowsUpdater::_sanitize(QStringLiteral("Qel-Setup_2.0.exe")), QStringLiteral("Qel-Setup_2.0.exe"));
  EXPECT_EQ(WindowsUpdater::_sanitize(QStringLiteral("a..b...exe")), QStringLiteral("a.b.exe"));
  EXPECT_EQ(WindowsUpdater::_sanitize(QString::fromUtf8("Обновление 1.exe")), QStringLiteral("___________1.exe"));
  EXPECT_EQ(WindowsUpdater::_sanitize(QStringLiteral("a/b\\c:d")), QStringLiteral("a_b_c_d"));
}

// copyWith takes a partial state. Fields set in it replace the old ones and unset fields keep
// their earlier value, so digest stays empty and receivedBytes survives the later change of phase.
TEST(WindowsUpdateStateTest, CopyWithReplacesOnlyTheNamedFields) {
  const WindowsUpdateState start{.phase = WindowsUpdatePhase::downloading, .receivedBytes = 10, .totalBytes = 40};
  const WindowsUpdateState next = start.copyWith({.receivedBytes = 20});
  EXPECT_EQ(next.phase, WindowsUpdatePhase::downloading);
  EXPECT_EQ(next.receivedBytes, 20);
  EXPECT_EQ(next.totalBytes, 40);
  EXPECT_FALSE(next.digest);
  const WindowsUpdateState failed = next.copyWith({.phase = WindowsUpdatePhase::failed,
                                                   .failure = WindowsUpdateFailure::storage});
  EXPECT_EQ(failed.failure, WindowsUpdateFailure::storage);
  EXPECT_EQ(failed.receivedBytes, 20);
}

// fraction is received divided by total, capped at 1: 5242880 of 10485760 gives 0.5, and 150 of
// 100 gives 1.0. An unknown or zero total gives no fraction rather than a division by zero.
TEST(WindowsUpdateStateTest, FractionOnlyWithAKnownTotalAndClamped) {
  struct Case {
    qint64 received;
    std::optional<qint64> total;
    std::optional<double> fraction;
  };
  for (const Case& c : {Case{5242880, 10485760, 0.5}, Case{0, 100, 0.0}, Case{150, 100, 1.0},
                        Case{5, std::nullopt, std::nullopt}, Case{5, 0, std::nullopt}}) {
    SCOPED_TRACE(c.received);
    EXPECT_EQ((WindowsUpdateState{.receivedBytes = c.received, .totalBytes = c.total}.fraction()), c.fraction);
  }
}

}  // namespace
}  // namespace qel
