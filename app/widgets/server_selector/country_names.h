// The Russian country names shown for server regions, and the flag drawn
// beside them.
#pragma once

#include <QString>

#include <map>
#include <set>
#include <string>

namespace qel {

// Lower-case country code -> the name shown for it.
const std::map<std::string, QString>& _countryNames();

// The name for the code, or the code in upper case when it has none.
QString countryLabel(const std::string& countryCode);

// The flag's asset path. The code becomes part of the path only when it is
// two letters a-z and a flag is drawn for it; anything else (a code from the
// backend such as "../x", or one without a flag) gets the placeholder.
QString flagAsset(const std::string& countryCode);

// The codes a flag is drawn for, under assets/flags/.
const std::set<std::string>& drawnFlags();

inline constexpr const char* kFlagPlaceholder = "assets/flags/placeholder.svg";

}  // namespace qel
