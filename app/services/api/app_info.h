// The running program's version, set once at start before any request.
#pragma once

#include <string>

namespace qel {

struct VersionTexts {
  std::string version;
  std::string build;
  std::string fullVersion;  // version + "+" + build
};

// What the build stamped into the program; readable before AppInfo::init.
VersionTexts stampedVersion();

class AppInfo {
 public:
  // Reads the version and build number the build stamped into the program.
  // A second call is a programming error and throws std::logic_error.
  static void init();
  static bool initialized();

  static const std::string& version();
  static const std::string& build();
  // version + "+" + build
  static const std::string& fullVersion();
};

}  // namespace qel
