// The application's lifecycle as the main screen hears of it: Qt's
// application state under the names the debug log records.
#pragma once

#include <Qt>

namespace qel {

// "resumed", "inactive", "hidden" or "paused".
const char* lifecycleStateName(Qt::ApplicationState state);

}  // namespace qel
