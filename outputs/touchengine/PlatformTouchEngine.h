#pragma once

#include "outputs/touchengine/TEGraphicsBackend.h"
#include "outputs/touchengine/TouchEngineApi.h"

#include <memory>

namespace zvte
{
/** The engine this build talks to. Builds made with the vendor SDK (ZV_TOUCHENGINE_SDK=1, macOS
    or Windows) use the SDK adapter `sdkTouchEngine()`; every other build uses
    `unavailableTouchEngine()`, so the bridge accepts all calls and never loads anything. */
const TouchEngineApi& platformTouchEngine();

/** The graphics backend for this platform's GPU interface: a MetalBackend on macOS, none
    elsewhere (an instance without a backend reports that no graphics context could be made). */
std::unique_ptr<TEGraphicsBackend> createPlatformGraphicsBackend (const TouchEngineApi& engine);

#if ZV_TOUCHENGINE_SDK
/** Adapter onto the vendor SDK: maps the table's operations, handles and codes onto the SDK's
    and keeps the table's contract (see TouchEngineApi.h), notably that releasing an instance
    waits for its running callback and stops further ones. It is written and compiled only where
    the SDK's headers and library are installed. */
const TouchEngineApi& sdkTouchEngine();
#endif
} // namespace zvte
