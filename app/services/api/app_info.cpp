/*
 * Keeps the stamped version texts in a function-local static that AppInfo::init fills once; the
 * accessors read it directly, so before init they return empty texts.
 */
#include "app/services/api/app_info.h"

#include <stdexcept>

#include "app_version.h"

namespace qel {
namespace {

struct Texts {
  bool set = false;
  VersionTexts stamped;
};

Texts& texts() {
  static Texts t;
  return t;
}

}  // namespace

VersionTexts stampedVersion() {
  VersionTexts stamped{QEL_APP_VERSION, QEL_APP_BUILD_NUMBER, {}};
  // Joins the two stamped parts, e.g. version 1.2.0 and build 45 give 1.2.0+45.
  stamped.fullVersion = stamped.version + "+" + stamped.build;
  return stamped;
}

void AppInfo::init() {
  Texts& t = texts();
  if (t.set) throw std::logic_error("AppInfo.init called twice");
  t.stamped = stampedVersion();
  t.set = true;
}

bool AppInfo::initialized() { return texts().set; }

const std::string& AppInfo::version() { return texts().stamped.version; }
const std::string& AppInfo::build() { return texts().stamped.build; }
const std::string& AppInfo::fullVersion() { return texts().stamped.fullVersion; }

}  // namespace qel
