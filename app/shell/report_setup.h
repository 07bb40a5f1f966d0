// How this program reports errors: where to, under which release, and what
// never goes to the collector.
#pragma once

#include <optional>
#include <string>

#include "app/services/api/app_info.h"
#include "app/services/errors/error_reporter.h"

namespace qel {

// The collector the build names; "" when it names none.
std::string buildErrorReportDsn();

// Release "qel@<version>+<build>", distribution the build number,
// environment "production". Every error is sent (no sampling), the
// client's own lines from warning up, and backend failures are dropped.
// No screenshot is ever attached: the screens show e-mail codes and
// account data.
ReportOptions qelReportOptions(const VersionTexts& version, std::string dsn);

// Backend failures are the screens' to show the user; an event whose
// throwable is an ApiException is dropped, every other one goes unchanged.
std::optional<ErrorEvent> dropBackendErrors(ErrorEvent event);

}  // namespace qel
