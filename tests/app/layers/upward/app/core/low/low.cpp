/*
 * Defines Low::own, which returns 0, and includes the screens layer's high.h before its own low.h.
 */
#include "app/screens/high/high.h"
#include "app/core/low/low.h"

int Low::own() { return 0; }
