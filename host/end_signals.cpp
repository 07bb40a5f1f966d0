/*
 * Turns the first polite end signal into one byte on a non-blocking pipe, which a socket notifier
 * reads on the Qt thread before handing the number to on_end. The same signal arms an alarm for
 * the bound, and the alarm's handler exits with 128 plus that first number. The constructor fills
 * the atomics that the handlers read, and the destructor restores default handling before it
 * closes both pipe ends.
 */
#include "host/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace qel::host {
namespace {

constexpr std::array<int, 3> kPoliteEnds = {SIGTERM, SIGINT, SIGHUP};

// Shared with the handlers, which may run on any thread: only lock-free
// atomics and async-signal-safe calls there.
std::atomic<int> g_write_end{-1};
std::atomic<int> g_first_signal{0};
std::atomic<unsigned> g_bound_seconds{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free);

void EndNow(int) { _exit(128 + g_first_signal.load()); }

void OnPoliteEnd(int signal) {
  int first = 0;
  // A later polite signal finds a nonzero first value and exits at once, so SIGINT after SIGTERM
  // exits with 128 + 2 = 130.
  if (!g_first_signal.compare_exchange_strong(first, signal)) _exit(128 + signal);
  alarm(g_bound_seconds.load());
  // The write may change errno, which the interrupted code could be reading at that moment.
  const int saved = errno;
  const auto number = static_cast<unsigned char>(signal);
  const int fd = g_write_end.load();
  if (fd >= 0) (void)!write(fd, &number, 1);
  errno = saved;
}

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

EndSignals::EndSignals(std::chrono::seconds bound, std::function<void(int)> on_end)
    : on_end_(std::move(on_end)) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &EndSignals::Read);
  g_write_end = ends[1];
  g_first_signal = 0;
  // The bound is at least one second, since alarm(0) would arm nothing.
  g_bound_seconds = static_cast<unsigned>(std::max<std::chrono::seconds::rep>(bound.count(), 1));
  Handle(SIGALRM, EndNow);
  for (int signal : kPoliteEnds) Handle(signal, OnPoliteEnd);
}

EndSignals::~EndSignals() {
  if (!notifier_) return;
  for (int signal : kPoliteEnds) Handle(signal, SIG_DFL);
  const int read_end = int(notifier_->socket());
  notifier_.reset();
  close(read_end);
  close(g_write_end.exchange(-1));
}

void EndSignals::Read() {
  unsigned char number = 0;
  bool got = false;
  while (read(int(notifier_->socket()), &number, 1) == 1) got = true;
  if (got && on_end_) on_end_(number);
}

}  // namespace qel::host
