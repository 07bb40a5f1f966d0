// The user's server choice. Selections have no value equality: the
// automatic choice is one shared object and every region row is a new one,
// so "the choice changed" means "another object" (picking the automatic
// choice again is no change, picking the same region again is).
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace qel {

struct ServerSelection;
using ServerSelectionRef = std::shared_ptr<const ServerSelection>;

struct ServerSelection {
  bool isAuto = false;
  std::string label;
  std::optional<std::string> countryCode;
  std::optional<std::string> city;

  // The one automatic choice, labelled "Супербыстрый".
  static const ServerSelectionRef& automatic();
  // A new object on every call.
  static ServerSelectionRef region(std::string label, std::string countryCode,
                                   std::optional<std::string> city);
};

}  // namespace qel
