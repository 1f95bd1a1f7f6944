#pragma once

// A stand-in for TouchEngine that the bridge's tests drive with real threads.
//
// A "component" is a small JSON file; its path is what the bridge configures the instance with:
//   {
//     "groups": [ { "identifier": "in", "failChildren": false,
//                   "links": [ { "identifier": "in/table", "type": 9, "domain": 3, "failInfo": false } ] } ],
//     "errors": [ { "severity": 2, "description": "Bad", "location": "/project1/x" } ],
//     "failConfigure": false, "failLoad": false, "failAssociate": false, "failFrameStart": false,
//     "loadResult": 0, "frameResult": 0
//   }
// Every key is optional. A file that is missing or not JSON fails configuration, like a file the
// engine cannot read.
//
// Events 2, 3 and 4 are delivered on the engine's own thread, one at a time, never from inside
// an operation. Releasing an instance drops its queued events and waits for a callback of that
// instance that is running, as the engine table's contract requires. Only one simulated engine
// may exist at a time (the table's plain function pointers reach it through a static).

#include "outputs/TouchEngineController.h"
#include "outputs/touchengine/TouchEngineApi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zvtest
{
class SimulatedTouchEngine
{
public:
    SimulatedTouchEngine();
    ~SimulatedTouchEngine();

    const zvte::TouchEngineApi& api() const;

    /** Backends that attach a context made by the engine's own TEMetalContextCreate. */
    TouchEngineController::GraphicsBackendFactory backendFactory();

    //==============================================================================
    // Controls (any thread).
    struct Error
    {
        int32_t severity = 2;
        const char* description = nullptr; // null: absent
        const char* location = nullptr;    // null: absent
    };

    void setCreateFails (bool shouldFail);
    /** Held frames finish only through finishFrame(); otherwise each finishes on its own. */
    void setHoldFrames (bool shouldHold);
    void setFrameDurationMs (int ms);
    /** Makes every TEInstanceGetErrors take this long (widens the time a callback is running). */
    void setErrorsDelayMs (int ms);
    /** Replaces the error list of the current instance and of instances made later. */
    void setErrors (const std::vector<Error>& errors);
    /** Makes later frame starts of the current instance fail (true) or succeed (false). */
    void setFrameStartFails (bool shouldFail);
    /** Result of the frame-finished events that follow. */
    void setFrameResult (zvte::TEResult result);

    /** Queues an event for the newest live instance; false if there is none. */
    bool injectEvent (zvte::TEEvent event, zvte::TEResult result);
    /** Finishes the held frame of the newest instance; false if none is in flight. */
    bool finishFrame (zvte::TEResult result);

    //==============================================================================
    // Observations (any thread; copies).
    struct TableWrite
    {
        int instance;
        std::string link;
        std::vector<std::vector<std::string>> cells; // [row][column]
    };

    struct FloatWrite
    {
        int instance;
        std::string link;
        double rate;
        uint32_t capacity;
        std::vector<std::string> channelNames;
        std::vector<float> values; // the first sample of each channel
    };

    struct FrameStart
    {
        int instance;
        int64_t timeValue;
        int32_t timeScale;
        bool discontinuity;
        bool accepted;
    };

    std::vector<TableWrite> tableWrites() const;
    std::vector<FloatWrite> floatWrites() const;
    std::vector<FrameStart> frameStarts() const;
    /** Operation log, e.g. "create 1", "configure 1", "load 1", "suspend 1", "unload 1", "release 1". */
    std::vector<std::string> calls() const;
    /** Millisecond counter at every TEInstanceGetErrors. */
    std::vector<uint32_t> errorQueries() const;

    int instancesCreated() const;
    int liveInstances() const;
    /** Objects handed out and not yet released (instances, lists, infos, tables, buffers, contexts). */
    int liveObjects() const;
    int eventsDelivered() const;
    /** Faults of the caller, one description each: frames started while one was in flight, operations on released or
        unknown handles, values written to links that do not exist or have another type. */
    std::vector<std::string> misuses() const;

    class State;

private:
    State* state;
};
} // namespace zvtest
