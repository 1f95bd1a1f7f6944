#pragma once

#include "outputs/touchengine/TouchEngineApi.h"

namespace zvte
{
/** The engine of platforms without TouchEngine: creating an instance answers
    TEResultNotAvailable, every other operation fails or does nothing. */
const TouchEngineApi& unavailableTouchEngine();
} // namespace zvte
