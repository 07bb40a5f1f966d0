#include "app/services/api/app_info.h"

#include <stdexcept>

#include "app_version.h"

namespace qel {
namespace {

struct Texts {
  bool set = false;
  std::string version;
  std::string build;
  std::string fullVersion;
};

Texts& texts() {
  static Texts t;
  return t;
}

}  // namespace

void AppInfo::init() {
  Texts& t = texts();
  if (t.set) throw std::logic_error("AppInfo.init called twice");
  t.version = QEL_APP_VERSION;
  t.build = QEL_APP_BUILD_NUMBER;
  t.fullVersion = t.version + "+" + t.build;
  t.set = true;
}

bool AppInfo::initialized() { return texts().set; }

const std::string& AppInfo::version() { return texts().version; }
const std::string& AppInfo::build() { return texts().build; }
const std::string& AppInfo::fullVersion() { return texts().fullVersion; }

}  // namespace qel
