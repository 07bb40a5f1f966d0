/*
 * Builds selections: the automatic one is a single static object created on first use, while
 * region creates a fresh object on every call.
 */
#include "app/widgets/server_selector/server_selection.h"

namespace qel {

const ServerSelectionRef& ServerSelection::automatic() {
  // The automatic choice carries no country code or city.
  static const ServerSelectionRef choice =
      std::make_shared<const ServerSelection>(ServerSelection{true, "Супербыстрый", {}, {}});
  return choice;
}

ServerSelectionRef ServerSelection::region(std::string label, std::string countryCode,
                                           std::optional<std::string> city) {
  return std::make_shared<const ServerSelection>(
      ServerSelection{false, std::move(label), std::move(countryCode), std::move(city)});
}

}  // namespace qel
