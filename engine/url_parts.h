// An http or https URL taken apart for the probes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarn {

struct UrlParts {
  std::string scheme;  // "http" or "https"
  std::string host;    // without brackets
  uint16_t port = 0;   // the scheme's default when the URL has none
  std::string path;    // without query and fragment
};

constexpr std::size_t kMaxUrlHostLength = 255;
constexpr std::size_t kMaxUrlPathLength = 2047;

// Nothing for another scheme, a malformed URL, or a host or path that is
// too long.
std::optional<UrlParts> SplitUrl(const std::string& url);

}  // namespace tarn
