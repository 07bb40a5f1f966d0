// What the debug screen shows and copies, as plain functions of the entries
// and lines it read: times, classifications, filters and the copied texts.
#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/services/async/scheduler.h"
#include "app/services/debug_log/debug_log_entry.h"
#include "app/services/debug_log/debug_log_snapshot.h"

namespace qel::debug_log_format {

// Local time as "MM-dd HH:mm:ss".
QString formatTime(TimePoint time);

enum class Tone { muted, success, warning, error };
Tone statusTone(std::optional<int64_t> code);
// The palette's colour of the tone.
QColor toneColor(Tone tone);
QColor withAlpha(QColor color, double alpha);
// An error text or a status of 400 or more.
bool hasErrorBorder(const DebugLogEntry& entry);
bool isXrayError(const std::string& line);
bool isXrayWarning(const std::string& line);

// Indented by two blanks; none for none or ""; other text unchanged.
std::optional<std::string> prettyJson(const std::optional<std::string>& text);

// With a filter: the positions of the entries whose URL, method or error
// contains it, and the lines that contain it, ignoring letter case. The
// request log's filter stops early, with a part of the answer, once
// `superseded` holds.
std::vector<uint32_t> filterHttp(const DebugLogSnapshot& log, const QString& filter,
                                 const std::function<bool()>& superseded);
std::vector<std::string> filterXray(const std::vector<std::string>& lines, const QString& filter);

// The URL's path when it parses as a URI with one, else the whole URL.
QString displayPath(const std::string& url);

// The first `count` shown entries of the log (the newest) as copied, read
// and written on all cores; `shown` holds their positions in the log, null
// when all of it is shown.
QString httpCopy(const DebugLogSnapshot& log, const std::vector<uint32_t>* shown, size_t count);
// The engine lines as copied: the last `lastN` (the newest), or all.
QString xrayCopy(const std::vector<std::string>& shown, std::optional<size_t> lastN);

// The override config: a share link's full configuration, or JSON text as
// typed (trimmed). Throws std::invalid_argument for empty text, JSON that
// does not decode or a link the parser refuses; the message never holds
// the text.
std::string buildOverrideJson(const std::string& text);

}  // namespace qel::debug_log_format
