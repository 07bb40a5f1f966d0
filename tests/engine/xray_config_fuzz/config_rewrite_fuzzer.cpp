// libFuzzer entry: any text is either refused by the rewriting or becomes
// strict JSON with the TUN inbound last, the fixed log level and members
// in byte order of their names; binding that text to an interface gives
// JSON again. Nothing may escape either operation.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/xray_config.h"

namespace {

using nlohmann::ordered_json;

void Check(bool condition) {
  if (!condition) std::abort();
}

// As the engine writes it: members in ascending byte order at every depth.
bool InByteOrder(const ordered_json& value) {
  if (value.is_object()) {
    std::string previous;
    bool first = true;
    for (const auto& [name, member] : value.items()) {
      if (!first && !(previous < name)) return false;
      previous = name;
      first = false;
      if (!InByteOrder(member)) return false;
    }
  } else if (value.is_array()) {
    for (const auto& element : value)
      if (!InByteOrder(element)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const tarn::RewriteResult rewritten = tarn::RewriteConfig(text, "QEL", 1500);
  const std::string bound = tarn::BindOutbounds(text, "eth0");
  if (!rewritten.ok) {
    Check(rewritten.config.empty());
    return 0;
  }
  Check(!rewritten.upstream_host.empty() && rewritten.upstream_port != 0);
  const ordered_json document = ordered_json::parse(rewritten.config);
  Check(InByteOrder(document));
  Check(document["inbounds"].back()["tag"] == "tun-in");
  Check(document["log"] == ordered_json{{"loglevel", "warning"}});
  Check(ordered_json::accept(tarn::BindOutbounds(rewritten.config, "eth0")));
  return 0;
}
