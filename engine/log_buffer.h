// The engine's in-memory log: the newest lines, each stamped with local time
// and a tag. Shared by every part of the engine and safe from any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tarn {

class LogBuffer {
 public:
  static constexpr std::size_t kMaxLines = 2000;
  static constexpr std::size_t kMaxMessageBytes = 1024;

  void Add(const std::string& tag, const std::string& message);
  void Clear();
  std::vector<std::string> Snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

// "HH:MM:SS.mmm" of the current local time.
std::string FormatLocalTimestamp();

}  // namespace tarn
