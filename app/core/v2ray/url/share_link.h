#pragma once

#include <memory>
#include <string>

#include "app/core/v2ray/url/url.h"

namespace qel {

// Picks the link class by the scheme (any letter case) and lets it read the
// link. Throws InvalidUrlError, or LinkFormatError for a malformed part.
std::unique_ptr<V2RayURL> parseShareLink(const std::string& url);

}  // namespace qel
