/*
 * Each line is built with a local timestamp and tag outside the lock, then appended under the
 * mutex to a deque capped at kMaxLines. The oldest lines drop first, and Snapshot copies the lines
 * under the same mutex.
 */
#include "engine/log_buffer.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tarn {

void LogBuffer::Add(const std::string& tag, const std::string& message) {
  std::string line = FormatLocalTimestamp();
  line += " [";
  line += tag;
  line += "] ";
  if (message.size() > kMaxMessageBytes) {
    // Cut by bytes: the cut may split a multi-byte character.
    line.append(message, 0, kMaxMessageBytes);
    // Appends a marker so a cut message can be told from a whole one.
    line += "\xE2\x80\xA6";
  } else {
    line += message;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::move(line));
  while (lines_.size() > kMaxLines) lines_.pop_front();
}

void LogBuffer::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

std::vector<std::string> LogBuffer::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

std::string FormatLocalTimestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The millisecond part of the current second.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  // "HH:MM:SS.mmm" is 12 characters plus the terminator, which fits in 16.
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(millis));
  return text;
}

}  // namespace tarn
