// ISO-8601 texts of time points: the journal's form, and a lenient reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/services/async/scheduler.h"

namespace qel {

// "2025-01-31T12:34:56.789" in local time, with three more digits when the
// microseconds are not zero; no zone designator.
std::string formatIsoLocal(TimePoint time);
// The same form in UTC, followed by "Z".
std::string formatIsoUtc(TimePoint time);

// Date, optional time with optional fraction, optional "Z" or offset; a text
// without a zone is local time. None when it does not parse.
std::optional<TimePoint> parseIso(std::string_view text);

}  // namespace qel
