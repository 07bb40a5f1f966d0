/*
 * Defines Low::fromAbove, which returns 1, in the screens layer; Low's declaration comes in
 * through high.h.
 */
#include "app/screens/high/high.h"

int Low::fromAbove() { return 1; }
