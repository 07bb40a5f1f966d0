/*
 * Turns successive reads of an adapter's byte counters into per-interval deltas on a thread the
 * monitor owns. Each sample goes to the callback with the elapsed time and the current state text.
 * SetState and the loop share that text under one lock.
 */
#include "engine/traffic_monitor.h"

#include <cstdio>

#include "engine/engine_thread.h"

namespace tarn {

std::string FormatDuration(std::chrono::nanoseconds elapsed) {
  // Negative durations count as 0 seconds. For example, 3725 s gives 01:02:05, and 100 hours gives
  // 100:00:00, since hours are not wrapped.
  const long long seconds =
      elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60,
                seconds % 60);
  return text;
}

CounterDeltas::Sample CounterDeltas::Next(const std::optional<os::LinkCounters>& read) {
  if (!read) return {};
  Sample sample;
  sample.upload_total = read->outbound_octets;
  sample.download_total = read->inbound_octets;
  // The first successful read has no predecessor, so only its totals are set and both deltas stay
  // 0.
  if (previous_) {
    // A counter that went backwards leaves that delta at 0 rather than underflowing the unsigned
    // subtraction.
    if (read->outbound_octets >= previous_->outbound_octets)
      sample.upload = read->outbound_octets - previous_->outbound_octets;
    if (read->inbound_octets >= previous_->inbound_octets)
      sample.download = read->inbound_octets - previous_->inbound_octets;
  }
  previous_ = read;
  return sample;
}

TrafficMonitor::CounterReader TrafficMonitor::DefaultReader() {
  return [](uint64_t adapter) { return os::ReadLinkCounters(static_cast<uint32_t>(adapter)); };
}

TrafficMonitor::TrafficMonitor(CounterReader reader, std::chrono::milliseconds period)
    : reader_(std::move(reader)), period_(period) {}

TrafficMonitor::~TrafficMonitor() { Stop(); }

void TrafficMonitor::Start(uint64_t adapter, StatusCallback callback) {
  // Joining any earlier sampling thread first keeps one loop at most, and its fields are not
  // rewritten under it.
  Stop();
  adapter_ = adapter;
  callback_ = std::move(callback);
  start_time_ = std::chrono::steady_clock::now();
  running_ = true;
  thread_ = StartEngineThread([this] { SampleLoop(); });
}

void TrafficMonitor::Stop() {
  {
    // Written under the lock so that the sampling thread's wait cannot miss it.
    std::lock_guard<std::mutex> lock(lock_);
    running_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TrafficMonitor::SetState(const std::string& state) {
  std::lock_guard<std::mutex> lock(lock_);
  state_ = state;
}

void TrafficMonitor::SampleLoop() {
  CounterDeltas deltas;
  while (running_) {
    const auto sample = deltas.Next(reader_(adapter_));
    const std::string duration = FormatDuration(std::chrono::steady_clock::now() - start_time_);
    std::string state;
    {
      std::lock_guard<std::mutex> lock(lock_);
      state = state_;
    }
    if (callback_) {
      callback_(duration, sample.upload, sample.download, sample.upload_total,
                sample.download_total, state);
    }
    std::unique_lock<std::mutex> lock(lock_);
    const auto deadline = std::chrono::steady_clock::now() + period_;
    // Wakes early once running_ is false, so Stop's join waits at most for the sample in progress.
    wake_.wait_until(lock, deadline, [this] { return !running_; });
  }
}

}  // namespace tarn
