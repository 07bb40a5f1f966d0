// The polite end signals: SIGTERM, SIGINT and SIGHUP (a logout, a shutdown,
// `kill`, Ctrl+C in a terminal) ask the program to end, as its own quit
// does. The handler only writes the signal's number to a pipe, which a
// socket notifier reads on the platform thread. From the first signal on
// the program ends within the bound whatever its teardown does, with 128 +
// the first signal's number; a second signal ends it at once, with 128 +
// its own.
#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace qel::host {

class EndSignals : public QObject {
 public:
  // One per process. The handlers stay until the object goes.
  EndSignals(std::chrono::seconds bound, std::function<void(int signal)> on_end);
  ~EndSignals() override;
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  bool installed() const { return notifier_ != nullptr; }

 private:
  void Read();

  std::function<void(int)> on_end_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace qel::host
