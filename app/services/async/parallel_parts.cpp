#include "app/services/async/parallel_parts.h"

#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace qel {
namespace {

constexpr int kYieldingNice = 10;

}  // namespace

size_t partsFor(size_t count, size_t minimum) {
  const auto cores = static_cast<size_t>(std::max(1, QThread::idealThreadCount()));
  return std::clamp<size_t>(count / std::max<size_t>(minimum, 1), 1, cores);
}

void runParts(size_t parts, const std::function<void(size_t part)>& work) {
  std::vector<std::exception_ptr> failures(parts);
  const auto guarded = [&](size_t part) {
    try {
      work(part);
    } catch (...) {
      failures[part] = std::current_exception();
    }
  };
  // The threads started here yield to every thread of normal priority, the
  // UI thread first: the window goes on answering while they take the
  // other cores.
  const auto yielding = [&](size_t part) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kYieldingNice);
    guarded(part);
  };
  std::vector<std::thread> threads;
  threads.reserve(parts > 0 ? parts - 1 : 0);
  for (size_t part = 1; part < parts; ++part) threads.emplace_back(yielding, part);
  if (parts > 0) guarded(0);  // the caller's thread takes a part too
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace qel
