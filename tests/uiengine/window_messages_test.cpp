/*
 * Checks the window-handle API. A handle created with a callback and user data receives messages
 * posted from any thread, delivered on the main thread. A destroyed handle refuses posts and drops
 * messages already queued for it, and its value is not reused. UieGetRootAncestor follows the
 * links set by UieSetParent.
 */
#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <map>
#include <thread>

#include "support/event_loop/run_until.h"
#include "uiengine/uiengine.h"

namespace {

using qel::testing::RunUntil;
using qel::testing::Settle;

struct Received {
  std::map<uintptr_t, int> count;  // by wParam
  bool off_main_thread = false;
  int total = 0;
};

// Counts each delivery by wParam so that a duplicate shows as a count above 1, flags any call made
// off the application's thread, and reports the message as handled with result 0.
bool Record(UieWindowHandle, uint32_t, uintptr_t wparam, intptr_t, intptr_t* result,
            void* user_data) {
  auto* received = static_cast<Received*>(user_data);
  if (QThread::currentThread() != QCoreApplication::instance()->thread())
    received->off_main_thread = true;
  ++received->count[wparam];
  ++received->total;
  *result = 0;
  return true;
}

class WindowMessages : public ::testing::Test {
 protected:
  void SetUp() override { qel::testing::EnsureApplication(); }
};

TEST_F(WindowMessages, ManyThreadsPostingDeliverEachMessageOnceOnTheMainThread) {
  Received received;
  const UieWindowHandle window = UieCreateWindowHandle(&Record, &received);
  constexpr int kThreads = 8;
  constexpr int kPerThread = 250;
  std::vector<std::thread> threads;
  std::atomic<int> refused{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        if (!UiePostWindowMessage(window, 0xCF51, uintptr_t(t * kPerThread + i), 0)) ++refused;
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(RunUntil([&] { return received.total == kThreads * kPerThread; }));
  // Settling after the total is reached lets any duplicate still queued arrive before the counts
  // are checked.
  Settle();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(received.total, kThreads * kPerThread);
  EXPECT_EQ(received.count.size(), size_t(kThreads * kPerThread));
  for (const auto& [id, times] : received.count) EXPECT_EQ(times, 1) << id;
  EXPECT_FALSE(received.off_main_thread);
  UieDestroyWindowHandle(window);
}

TEST_F(WindowMessages, DeadHandlesAreRefusedAndNeverReused) {
  Received received;
  const UieWindowHandle window = UieCreateWindowHandle(&Record, &received);
  ASSERT_TRUE(UiePostWindowMessage(window, 1, 1, 0));
  UieDestroyWindowHandle(window);
  // Queued before the window went: dropped, not delivered to a dead window.
  Settle();
  EXPECT_EQ(received.total, 0);
  // A destroyed handle and handle 0 are both refused.
  EXPECT_FALSE(UiePostWindowMessage(window, 1, 2, 0));
  EXPECT_FALSE(UiePostWindowMessage(0, 1, 2, 0));
  EXPECT_FALSE(UieIsWindow(window));
  const UieWindowHandle next = UieCreateWindowHandle(&Record, &received);
  // A new handle must not take the destroyed handle's value.
  EXPECT_NE(next, window);
  UieDestroyWindowHandle(next);
}

TEST_F(WindowMessages, RootAncestorFollowsTheParentChain) {
  Received received;
  const UieWindowHandle top = UieCreateWindowHandle(&Record, &received);
  const UieWindowHandle middle = UieCreateWindowHandle(&Record, &received);
  const UieWindowHandle leaf = UieCreateWindowHandle(&Record, &received);
  EXPECT_EQ(UieGetRootAncestor(leaf), leaf);
  ASSERT_TRUE(UieSetParent(middle, top));
  ASSERT_TRUE(UieSetParent(leaf, middle));
  EXPECT_EQ(UieGetRootAncestor(leaf), top);
  EXPECT_FALSE(UieSetParent(top, leaf)) << "a cycle must be refused";
  UieDestroyWindowHandle(top);
  // Destroying top leaves middle as the root of leaf, and a destroyed handle's root is 0.
  EXPECT_EQ(UieGetRootAncestor(leaf), middle);
  EXPECT_EQ(UieGetRootAncestor(top), 0u);
  UieDestroyWindowHandle(middle);
  UieDestroyWindowHandle(leaf);
}

}  // namespace
