#pragma once

// The TouchEngine operations the bridge uses, as a table of plain C function pointers.
//
// TouchEngine (the library that runs TouchDesigner components) is only present on some
// platforms. The bridge never calls it directly: it calls through a `TouchEngineApi` table, so
// the same controller runs against
//   - `unavailableTouchEngine()`  platforms without TouchEngine (every operation fails),
//   - a simulated engine          the tests (tests/outputs_touchengine),
//   - an SDK adapter              macOS/Windows builds with the vendor SDK (see PlatformTouchEngine).
// Everything here is declared by us and holds only what the bridge relies on; an SDK adapter
// maps these handles and codes onto the vendor's own.
//
// Contract every implementation keeps:
//   - Callbacks of one instance run on a thread of the engine's own, one at a time.
//   - Once `TERelease` of an instance returns, no callback for that instance is running and none
//     will be started. (The bridge frees its state right after releasing the instance.)
//   - The engine never calls a callback from inside an operation on the caller's thread.

#include <cstdint>

namespace zvte
{
//==============================================================================
// Handles. All are opaque and owned by the engine; each one the caller obtains is given back
// with TERelease_ (below).
struct TEInstance;
struct TEGraphicsContext;
struct TEFloatBuffer;
struct TETable;

/** A list of identifiers (link groups or the links of a group). */
struct TEStringArray
{
    int32_t count;
    const char* const* strings;
};

/** What the bridge needs to know about a link. */
struct TELinkInfo
{
    int32_t type;   // TELinkType
    int32_t domain; // TELinkDomain
};

struct TEErrorEntry
{
    int32_t severity;        // TESeverity
    const char* description; // may be null
    const char* location;    // may be null
};

/** The errors and warnings the running component reports. */
struct TEErrorArray
{
    int32_t count;
    const TEErrorEntry* entries;
};

//==============================================================================
// Codes.
using TEResult = int32_t;
constexpr TEResult TEResultSuccess = 0;
/** The operation or frame finished, but the component reported errors (read them with TEInstanceGetErrors). */
constexpr TEResult TEResultComponentErrors = 25;
/** Our own code: TouchEngine does not exist on this platform or could not be found. */
constexpr TEResult TEResultNotAvailable = 1000;
/** Our own code: a generic failure, for engines without a more precise code. */
constexpr TEResult TEResultFailed = 1001;

using TEEvent = int32_t;
constexpr TEEvent TEEventInstanceDidLoad = 2;
constexpr TEEvent TEEventInstanceDidUnload = 3;
constexpr TEEvent TEEventFrameDidFinish = 4;

using TELinkEvent = int32_t;

using TELinkType = int32_t;
constexpr TELinkType TELinkTypeFloatBuffer = 8;
constexpr TELinkType TELinkTypeTable = 9;

using TELinkDomain = int32_t;
constexpr TELinkDomain TELinkDomainOperator = 3;

using TEScope = int32_t;
constexpr TEScope TEScopeInput = 0;

using TETimeMode = int32_t;
constexpr TETimeMode TETimeExternal = 0;

using TESeverity = int32_t;
constexpr TESeverity TESeverityMessage = 0;
constexpr TESeverity TESeverityWarning = 1;
constexpr TESeverity TESeverityError = 2;

/** Sample rate of a float buffer whose values are not a time series. */
constexpr double TEFloatBufferRateNone = -1.0;

//==============================================================================
// Callbacks, called on the engine's own thread with the `info` given to TEInstanceCreate.
using TEInstanceEventCallback = void (*) (TEInstance* instance, TEEvent event, TEResult result,
                                          int64_t startTimeValue, int32_t startTimeScale,
                                          int64_t endTimeValue, int32_t endTimeScale, void* info);
using TEInstanceLinkCallback = void (*) (TEInstance* instance, TELinkEvent event,
                                         const char* identifier, void* info);

//==============================================================================
struct TouchEngineApi
{
    /** Creates an instance; on success stores it in *instance and returns TEResultSuccess. */
    TEResult (*TEInstanceCreate) (TEInstanceEventCallback eventCallback,
                                  TEInstanceLinkCallback linkCallback, void* info,
                                  TEInstance** instance);

    /** Chooses the component file (UTF-8 path); success means the file was accepted. */
    TEResult (*TEInstanceConfigure) (TEInstance* instance, const char* path, TETimeMode mode);
    TEResult (*TEInstanceSetFrameRate) (TEInstance* instance, int64_t numerator,
                                        int32_t denominator);
    /** Starts loading; success means TEEventInstanceDidLoad will follow. */
    TEResult (*TEInstanceLoad) (TEInstance* instance);
    TEResult (*TEInstanceResume) (TEInstance* instance);
    TEResult (*TEInstanceSuspend) (TEInstance* instance);
    /** Unloads the component; TEEventInstanceDidUnload follows. */
    TEResult (*TEInstanceUnload) (TEInstance* instance);

    /** Makes a graphics context for a Metal device (an id<MTLDevice> passed as a plain pointer). */
    TEResult (*TEMetalContextCreate) (void* metalDevice, TEGraphicsContext** context);
    TEResult (*TEInstanceAssociateGraphicsContext) (TEInstance* instance,
                                                    TEGraphicsContext* context);

    TEResult (*TEInstanceGetLinkGroups) (TEInstance* instance, TEScope scope,
                                         TEStringArray** groups);
    TEResult (*TEInstanceLinkGetChildren) (TEInstance* instance, const char* identifier,
                                           TEStringArray** children);
    TEResult (*TEInstanceLinkGetInfo) (TEInstance* instance, const char* identifier,
                                       TELinkInfo** info);
    TEResult (*TEInstanceGetErrors) (TEInstance* instance, TEErrorArray** errors);

    /** A buffer of `channels` named channels holding up to `capacity` samples each; null on failure. */
    TEFloatBuffer* (*TEFloatBufferCreate) (double rate, int32_t channels, uint32_t capacity,
                                           const char* const* channelNames);
    /** Sets `count` samples per channel; `values` holds one pointer per channel. */
    TEResult (*TEFloatBufferSetValues) (TEFloatBuffer* buffer, const float* const* values,
                                        uint32_t count);
    TEResult (*TEInstanceLinkSetFloatBufferValue) (TEInstance* instance, const char* identifier,
                                                   TEFloatBuffer* buffer);

    /** An empty table; null on failure. */
    TETable* (*TETableCreate)();
    void (*TETableResize) (TETable* table, int32_t rows, int32_t columns);
    void (*TETableSetStringValue) (TETable* table, int32_t row, int32_t column, const char* utf8);
    TEResult (*TEInstanceLinkSetTableValue) (TEInstance* instance, const char* identifier,
                                             TETable* table);

    /** Success means a frame was started and TEEventFrameDidFinish will follow. */
    TEResult (*TEInstanceStartFrameAtTime) (TEInstance* instance, int64_t timeValue,
                                            int32_t timeScale, bool discontinuity);

    /** Gives back any object obtained from the engine. Null is allowed. */
    void (*TERelease) (const void* object);
};

/** Releases `handle` (null is harmless) and leaves it null. */
template<typename Handle>
inline void TERelease_ (const TouchEngineApi& api, Handle*& handle)
{
    if (handle != nullptr)
        api.TERelease (handle);
    handle = nullptr;
}
} // namespace zvte
