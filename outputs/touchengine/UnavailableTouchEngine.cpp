/*
 * Gives platforms without TouchEngine a complete operation table whose every call fails with
 * TEResultNotAvailable, returns null or does nothing, so callers run the same code path
 * everywhere.
 */
#include "outputs/touchengine/UnavailableTouchEngine.h"

namespace zvte
{
namespace
{
TEResult notAvailable (TEInstance*)
{
    return TEResultNotAvailable;
}

// Clears the out-pointer, when given, so a caller that ignores the code still sees no instance.
TEResult create (TEInstanceEventCallback, TEInstanceLinkCallback, void*, TEInstance** instance)
{
    if (instance != nullptr)
        *instance = nullptr;
    return TEResultNotAvailable;
}

// Entries must follow TouchEngineApi's field order, as aggregate initialisation is positional.
const TouchEngineApi engine = {
    create,
    [] (TEInstance*, const char*, TETimeMode) { return TEResultNotAvailable; },
    [] (TEInstance*, int64_t, int32_t) { return TEResultNotAvailable; },
    notAvailable,
    notAvailable,
    notAvailable,
    notAvailable,
    [] (void*, TEGraphicsContext** context)
    {
        *context = nullptr;
        // The context out-parameter was nulled above, so a caller's TERelease_ on it does nothing.
        return TEResultNotAvailable;
    },
    [] (TEInstance*, TEGraphicsContext*) { return TEResultNotAvailable; },
    [] (TEInstance*, TEScope, TEStringArray** groups)
    {
        *groups = nullptr;
        return TEResultNotAvailable;
    },
    [] (TEInstance*, const char*, TEStringArray** children)
    {
        *children = nullptr;
        return TEResultNotAvailable;
    },
    [] (TEInstance*, const char*, TELinkInfo** info)
    {
        *info = nullptr;
        return TEResultNotAvailable;
    },
    [] (TEInstance*, TEErrorArray** errors)
    {
        *errors = nullptr;
        // No error array exists; the failure code tells the caller not to read one.
        return TEResultNotAvailable;
    },
    [] (double, int32_t, uint32_t, const char* const*) -> TEFloatBuffer* { return nullptr; },
    [] (TEFloatBuffer*, const float* const*, uint32_t) { return TEResultNotAvailable; },
    [] (TEInstance*, const char*, TEFloatBuffer*) { return TEResultNotAvailable; },
    []() -> TETable* { return nullptr; },
    [] (TETable*, int32_t, int32_t) {},
    [] (TETable*, int32_t, int32_t, const char*) {},
    [] (TEInstance*, const char*, TETable*) { return TEResultNotAvailable; },
    [] (TEInstance*, int64_t, int32_t, bool) { return TEResultNotAvailable; },
    [] (const void*) {},
};
} // namespace

// Returns one static table shared by all callers; it holds no state.
const TouchEngineApi& unavailableTouchEngine()
{
    return engine;
}
} // namespace zvte
