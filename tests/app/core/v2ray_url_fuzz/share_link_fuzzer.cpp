// libFuzzer entry: any text either becomes a config that reads back as JSON
// or fails with one of the two documented link errors.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/core/v2ray/url/share_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string link(reinterpret_cast<const char*>(data), size);
  try {
    const std::string config = qel::parseShareLink(link)->getFullConfiguration();
    if (!nlohmann::json::accept(config)) std::abort();
  } catch (const qel::InvalidUrlError&) {
  } catch (const qel::LinkFormatError&) {
  }
  return 0;
}
