// A harness in virtual time for the kit's views; fixture files come from
// this folder's fixtures/.
#pragma once

#include <QUrl>

#include <gtest/gtest.h>

#include "app/shell/kit/motion_switch.h"
#include "app/shell/kit/snack_bars.h"
#include "support/view_harness/view_harness.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel::testing {

inline QUrl kitFixture(const char* name) {
  return QUrl::fromLocalFile(QStringLiteral(QEL_KIT_FIXTURES "/") + QString::fromLatin1(name));
}

class KitTest : public ::testing::Test {
 protected:
  explicit KitTest(const char* suite) : harness_(QString::fromLatin1(suite)) {}
  // Every test leaves the process as it found it.
  void TearDown() override {
    SnackBars::instance().clear();
    MotionSwitch::instance().setAnimationsEnabled(true);
  }

  VirtualScheduler clock_;
  Scheduler::Override use_{clock_};
  ViewHarness harness_;
};

}  // namespace qel::testing
