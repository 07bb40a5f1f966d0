// main() of test programs that need a private network namespace: entered
// before Google Test starts, while the process still has one thread.
#include <cstdio>

#include <gtest/gtest.h>

#include "support/netns/netns.h"

int main(int argc, char** argv) {
  if (!qel::testing::EnterPrivateNetns()) std::perror("private network namespace");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
