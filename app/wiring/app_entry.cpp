// The application's entry point, called by the UI engine once every channel
// of the host exists.
#include "app/wiring/app_start.h"
#include "app/shell/report_setup.h"
#include "uiengine/uiengine.h"

extern "C" __attribute__((visibility("default"))) int uie_app_main(const UieAppContext* context) {
  return qel::startApplication(*context, qel::buildErrorReportDsn());
}
