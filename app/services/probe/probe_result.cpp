/*
 * Defines the fixed list of probe targets, the helpers that turn statuses and summaries into text,
 * and the reduction of a result list to one summary.
 */
#include "app/services/probe/probe_result.h"

#include <algorithm>

namespace qel {

const std::vector<ProbeTarget>& probeTargets() {
  // A function-local static is built once, on the first call, and the returned reference stays
  // valid for the rest of the process.
  static const std::vector<ProbeTarget> targets = {
      {"twitch", "Twitch", "https://www.twitch.tv/p/robots.txt", 0xFF9146FF},
      {"youtube", "YouTube", "https://www.youtube.com/generate_204", 0xFFFF0033},
      {"steam", "Steam", "https://store.steampowered.com/robots.txt", 0xFF66C0F4},
      {"roblox", "Roblox", "https://www.roblox.com/robots.txt", 0xFFE2231A},
      {"xbox", "Xbox Gaming", "https://www.xbox.com/robots.txt", 0xFF107C10},
      {"epic", "Epic Games", "https://store.epicgames.com/robots.txt", 0xFFE5E7EB},
      {"ubisoft", "Ubisoft", "https://www.ubisoft.com/robots.txt", 0xFF0099FF},
  };
  return targets;
}

std::string toText(ProbeStatus status) {
  // Any status other than ok prints as unreachable.
  return status == ProbeStatus::ok ? "ProbeStatus.ok" : "ProbeStatus.unreachable";
}

std::string toText(AvailabilitySummary summary) {
  switch (summary) {
    case AvailabilitySummary::loading:
      return "AvailabilitySummary.loading";
    case AvailabilitySummary::allOk:
      return "AvailabilitySummary.allOk";
    case AvailabilitySummary::partial:
      return "AvailabilitySummary.partial";
    case AvailabilitySummary::none:
      break;
  }
  // none, and any value outside the enum, fall through to here.
  return "AvailabilitySummary.none";
}

AvailabilitySummary summarize(const std::optional<std::vector<ProbeResult>>& results) {
  // Both "no results yet" and an empty list mean loading. Without this check, all_of on an empty
  // list would be true and it would read as allOk.
  if (!results || results->empty()) return AvailabilitySummary::loading;
  const auto isOk = [](const ProbeResult& r) { return r.status == ProbeStatus::ok; };
  if (std::all_of(results->begin(), results->end(), isOk)) return AvailabilitySummary::allOk;
  // With seven results, 3 ok gives partial and 0 ok gives none.
  if (std::any_of(results->begin(), results->end(), isOk)) return AvailabilitySummary::partial;
  return AvailabilitySummary::none;
}

}  // namespace qel
