/*
 * Gives each Qt application state its lifecycle name for the log.
 */
#include "app/services/platform/app_lifecycle.h"

namespace qel {

const char* lifecycleStateName(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive:
      return "resumed";
    case Qt::ApplicationInactive:
      return "inactive";
    case Qt::ApplicationHidden:
      return "hidden";
    case Qt::ApplicationSuspended:
      return "paused";
  }
  // Any state outside the four cases reads as inactive.
  return "inactive";
}

}  // namespace qel
