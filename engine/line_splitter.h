// Cuts a byte stream into lines as they complete: a line feed ends a line
// and one carriage return just before it is dropped; what is left when the
// stream ends is a last line as it stands.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarn {

class LineSplitter {
 public:
  using LineCallback = std::function<void(const std::string&)>;

  explicit LineSplitter(LineCallback each) : each_(std::move(each)) {}
  void Feed(std::string_view chunk);
  // The stream ended: a tail without line feed becomes the last line.
  void Finish();

 private:
  LineCallback each_;
  std::string pending_;
};

}  // namespace tarn
