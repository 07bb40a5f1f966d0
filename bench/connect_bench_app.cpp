// The application the connect benchmark's view controller loads: it does
// nothing, since the benchmark itself calls the engine's channel.
#include "uiengine/uiengine.h"

extern "C" __attribute__((visibility("default"))) int uie_app_main(const UieAppContext*) { return 0; }
