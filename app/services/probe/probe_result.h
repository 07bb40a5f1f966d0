// What the availability probe finds out about the outside services it
// tries through the tunnel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel {

struct ProbeTarget {
  std::string id;  // stored in the availability cache
  std::string name;
  std::string url;
  uint32_t color;  // ARGB
};

// The seven services the application shows, in display order.
const std::vector<ProbeTarget>& probeTargets();

enum class ProbeStatus { ok, unreachable };
// "ProbeStatus.ok", "ProbeStatus.unreachable"
std::string toText(ProbeStatus status);

struct ProbeResult {
  ProbeTarget target;
  ProbeStatus status = ProbeStatus::unreachable;
  std::optional<int64_t> latencyMs;  // only for ok: request sent to response complete
};

enum class AvailabilitySummary { loading, allOk, partial, none };
// "AvailabilitySummary.loading", ...
std::string toText(AvailabilitySummary summary);

// loading for none or an empty list, allOk when every result is ok,
// partial when at least one is, else none.
AvailabilitySummary summarize(const std::optional<std::vector<ProbeResult>>& results);

// The one of four values that goes with `summary`, for the views that show
// a summary.
template <typename T>
T forSummary(AvailabilitySummary summary, T whenLoading, T whenAllOk, T whenPartial, T whenNone) {
  switch (summary) {
    case AvailabilitySummary::allOk: return whenAllOk;
    case AvailabilitySummary::partial: return whenPartial;
    case AvailabilitySummary::none: return whenNone;
    case AvailabilitySummary::loading: break;
  }
  return whenLoading;
}

}  // namespace qel
