// main() of test programs that need a private network namespace: entered
// before Google Test starts, while the process still has one thread.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/netns/netns.h"

int main(int argc, char** argv) {
  if (!qel::testing::EnterPrivateNetns()) std::perror("private network namespace");
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // The process ends here, as the program does at its quit: Qt's name-lookup
  // pool would otherwise be torn down by the exit handlers while a lookup a
  // case left running still uses it (a crash), or wait for a lookup whose
  // name server never answers (a hang), neither of which is a verdict.
  std::fflush(nullptr);
  std::_Exit(result);
}
