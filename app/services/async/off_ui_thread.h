// Long work of the application's own (a pass over the whole request log)
// answered later on a thread pool of its own. Qt's drawing hands short
// jobs to the global pool and waits for them on the UI thread; a long job
// there would hold the window up.
#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <utility>

namespace qel {

QThreadPool& longWorkPool();

// work()'s answer, from the long work pool.
template <typename R, typename Work>
QFuture<R> offUiThread(Work work) {
  auto promise = std::make_shared<QPromise<R>>();
  QFuture<R> future = promise->future();
  promise->start();
  longWorkPool().start([promise, work = std::move(work)]() mutable {
    promise->addResult(work());
    promise->finish();
  });
  return future;
}

}  // namespace qel
