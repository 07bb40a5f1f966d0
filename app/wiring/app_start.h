// The application's start, as the entry point runs it; tests run it with a
// collector of their own.
#pragma once

#include <string>

#include "uiengine/uiengine.h"

namespace qel {

// Error reporting is started without being waited for, so reports that
// earlier runs left queued never hold up the window. Then the shell, in
// order: the QML engine, the window's minimum size, AppInfo, the crash
// report flushes (not waited for either), the root view,
// which starts its bootstrap; the host is told the root is ready.
// Answers 0, or the entry point's failure code.
int startApplication(const UieAppContext& context, std::string errorReportDsn);

}  // namespace qel
