#include "app/screens/high/high.h"
#include "app/core/low/low.h"
