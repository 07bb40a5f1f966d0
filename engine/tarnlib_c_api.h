/*
 * Declares the single C-linkage entry point through which the host registers the engine.
 */
#pragma once

#include "uiengine/uiengine.h"

extern "C" void TarnlibCApiRegisterWithRegistrar(UieRegistrarRef registrar);
