/*
 * Keeps unfinished text in pending_, passes each completed line to the callback in Feed, and
 * flushes the tail in Finish.
 */
#include "engine/line_splitter.h"

namespace tarn {

void LineSplitter::Feed(std::string_view chunk) {
  pending_.append(chunk);
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    std::size_t length = end - start;
    if (length > 0 && pending_[end - 1] == '\r') --length;
    if (each_) each_(pending_.substr(start, length));
  }
  // Only text after the last line feed stays: "a\r\nb" emits "a" and keeps "b".
  pending_.erase(0, start);
}

void LineSplitter::Finish() {
  if (!pending_.empty() && each_) each_(pending_);
  pending_.clear();
}

}  // namespace tarn
