/*
 * Runs a fire-and-forget task inside a guard coroutine that catches whatever escapes, prints it
 * with the caller's label and hands it to the error reporter.
 */
#include "app/services/async/spawn.h"

#include <QDebug>

#include "app/services/errors/error_reporter.h"

namespace qel {
namespace {

void reportEscaped(const std::string& where, std::exception_ptr error) {
  // Exceptions not derived from std::exception keep this placeholder text.
  std::string what = "unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  qWarning().noquote() << QString::fromStdString("[ASYNC] " + where + " failed: " + what);
  // Reporting never throws, so its own task can be dropped.
  (void)ErrorReporter::instance().captureException(error);
}

QCoro::Task<void> guard(QCoro::Task<void> task, std::string where) {
  try {
    co_await std::move(task);
  } catch (...) {
    reportEscaped(where, std::current_exception());
  }
}

}  // namespace

// The guard's own task is dropped; a QCoro task starts at once, so it runs to its end regardless.
void spawn(QCoro::Task<void> task, std::string where) {
  (void)guard(std::move(task), std::move(where));
}

}  // namespace qel
