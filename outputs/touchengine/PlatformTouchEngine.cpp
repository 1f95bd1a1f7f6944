/*
 * Picks, at compile time, the TouchEngine table and graphics backend this build uses.
 */
#include "outputs/touchengine/PlatformTouchEngine.h"

#include "outputs/touchengine/MetalBackend.h"
#include "outputs/touchengine/UnavailableTouchEngine.h"

namespace zvte
{
const TouchEngineApi& platformTouchEngine()
{
#if ZV_TOUCHENGINE_SDK
    return sdkTouchEngine();
#else
    return unavailableTouchEngine();
#endif
}

std::unique_ptr<TEGraphicsBackend> createPlatformGraphicsBackend (const TouchEngineApi& engine)
{
#if JUCE_MAC
    return std::make_unique<MetalBackend> (engine);
#else
    // No GPU backend here; a null result leaves instances without a graphics context.
    juce::ignoreUnused (engine);
    return nullptr;
#endif
}
} // namespace zvte
