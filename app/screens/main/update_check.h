// What the backend's version check offers: nothing, the update-available
// prompt, or (with an installer link and its checksum) the installer sheet.
#pragma once

#include <optional>
#include <string>

#include "app/services/api/reply_reader.h"

namespace qel {

struct UpdateOffer {
  std::optional<std::string> version;
  std::optional<std::string> link;
  std::optional<std::string> summary;
  // Trimmed.
  std::optional<std::string> sha256;
  bool required = false;

  // A link and a checksum: the installer can be fetched and verified.
  bool hasInstaller() const;
};

// None unless "update_available" is true; none for the skipped version when
// the update is not required.
std::optional<UpdateOffer> updateOfferOf(const Json& reply,
                                         const std::optional<std::string>& skippedVersion);

}  // namespace qel
