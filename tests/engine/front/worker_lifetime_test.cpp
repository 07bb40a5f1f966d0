// Also built with ThreadSanitizer: these pieces are shared by every engine
// thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/log_buffer.h"
#include "engine/worker_guard.h"

namespace tarn {
namespace {

TEST(WorkerLifetime, NoWorkerStartsOnceShuttingDown) {
  WorkerLifetime lifetime;
  lifetime.ShutDownAndWait();
  EXPECT_TRUE(lifetime.IsShuttingDown());
  EXPECT_FALSE(lifetime.Enter().has_value());
  bool ran = false;
  EXPECT_FALSE(lifetime.StartWorker([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(WorkerLifetime, GuardTakenBeforeTheThreadStartsIsSeenByShutDown) {
  // The guard is held from StartWorker's call, so a shut-down that begins
  // before the thread runs still waits for it.
  WorkerLifetime lifetime;
  std::atomic<bool> finished{false};
  ASSERT_TRUE(lifetime.StartWorker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    finished = true;
  }));
  lifetime.ShutDownAndWait();
  EXPECT_TRUE(finished.load());
}

TEST(WorkerLifetime, SharedStateOutlivesTheOwnerWhileAWorkerRuns) {
  std::atomic<bool> finished{false};
  {
    WorkerLifetime lifetime;
    ASSERT_TRUE(lifetime.StartWorker([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
    }));
    lifetime.ShutDownAndWait();
  }
  EXPECT_TRUE(finished.load());
}

TEST(LogBufferThreads, ConcurrentWritersAndReadersKeepTheBound) {
  LogBuffer log;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 1000; ++i) log.Add("plugin", std::to_string(t) + ":" + std::to_string(i));
    });
  }
  threads.emplace_back([&log] {
    for (int i = 0; i < 200; ++i) EXPECT_LE(log.Snapshot().size(), LogBuffer::kMaxLines);
  });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(log.Snapshot().size(), LogBuffer::kMaxLines);
}

}  // namespace
}  // namespace tarn
