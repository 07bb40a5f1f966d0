#pragma once
#include "app/core/low/low.h"
