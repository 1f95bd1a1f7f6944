/*
 * Simulates the engine C API listed by TouchEngineApi so that controller code can be tested
 * without a real engine. Each function in simulatedApi reaches the one State owned by a
 * SimulatedTouchEngine through State::current, so that object must exist before any API call and
 * outlive every caller. Components are read from JSON files at configure time, and every handle
 * given to a client is owned in State::objects until release is called with the same pointer.
 * Load, unload and frame-finish events are queued and delivered by a dedicated thread, which drops
 * the lock while a callback runs. Test-side setters change the behaviour, and accessors return
 * copies of the recorded calls, writes, frame starts and misuses.
 */
#include "SimulatedTouchEngine.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using namespace zvte;

namespace
{
// Polymorphic base, so State::objects can own every handle type through one map and release can
// pick out instances with dynamic_cast.
struct Object
{
    virtual ~Object() = default;
};

// One link of a parsed component. Its type is checked against TELinkTypeFloatBuffer or
// TELinkTypeTable before a write is recorded, and failInfo makes linkGetInfo fail for it.
struct Link
{
    std::string identifier;
    int32_t type = 0;
    int32_t domain = 0;
    bool failInfo = false;
};

// failChildren makes linkGetChildren fail for this group, while its links stay reachable through
// findLink.
struct Group
{
    std::string identifier;
    bool failChildren = false;
    std::vector<Link> links;
};

// Owns its strings so ErrorArrayObject can hand out c_str pointers. The has flags keep an absent
// text apart from an empty one, because an absent text becomes nullptr in the entry.
struct OwnedError
{
    int32_t severity = 0;
    bool hasDescription = false, hasLocation = false;
    std::string description, location;
};

// A component as described by its JSON file. The fail flags make the matching calls return
// TEResultFailed, and the two results are carried in the DidLoad and FrameDidFinish events.
struct Component
{
    std::vector<Group> groups;
    std::vector<OwnedError> errors;
    bool failConfigure = false, failLoad = false, failAssociate = false, failFrameStart = false;
    TEResult loadResult = TEResultSuccess;
    TEResult frameResult = TEResultSuccess;
};

// Copies the caller's entries. A null description or location is recorded as absent, so it comes
// back as nullptr rather than an empty string.
std::vector<OwnedError> toOwned (const std::vector<zvtest::SimulatedTouchEngine::Error>& errors)
{
    std::vector<OwnedError> owned;
    for (const auto& e : errors)
    {
        OwnedError o;
        o.severity = e.severity;
        o.hasDescription = e.description != nullptr;
        o.hasLocation = e.location != nullptr;
        o.description = e.description != nullptr ? e.description : "";
        o.location = e.location != nullptr ? e.location : "";
        owned.push_back (o);
    }
    return owned;
}

// Returns false if the file is missing, is not valid JSON, or its root is not an object. An absent
// key falls back to false, 0 or an empty vector. For example,
// {"groups":[{"identifier":"in","links":[{"identifier":"in/a"}]}]} gives one group holding one
// link with type 0.
bool parseComponent (const juce::String& path, Component& component)
{
    const juce::File file (path);
    if (! file.existsAsFile())
        return false;

    juce::var root;
    if (juce::JSON::parse (file.loadFileAsString(), root).failed() || ! root.isObject())
        return false;

    auto flag = [&] (const char* key) { return static_cast<bool> (root.getProperty (key, false)); };
    component.failConfigure = flag ("failConfigure");
    component.failLoad = flag ("failLoad");
    component.failAssociate = flag ("failAssociate");
    component.failFrameStart = flag ("failFrameStart");
    component.loadResult = static_cast<int> (root.getProperty ("loadResult", 0));
    component.frameResult = static_cast<int> (root.getProperty ("frameResult", 0));

    if (auto* groups = root.getProperty ("groups", {}).getArray())
    {
        for (const auto& g : *groups)
        {
            Group group;
            group.identifier = g.getProperty ("identifier", "").toString().toStdString();
            group.failChildren = static_cast<bool> (g.getProperty ("failChildren", false));

            if (auto* links = g.getProperty ("links", {}).getArray())
            {
                for (const auto& l : *links)
                {
                    Link link;
                    link.identifier = l.getProperty ("identifier", "").toString().toStdString();
                    link.type = static_cast<int> (l.getProperty ("type", 0));
                    link.domain = static_cast<int> (l.getProperty ("domain", 0));
                    link.failInfo = static_cast<bool> (l.getProperty ("failInfo", false));
                    group.links.push_back (link);
                }
            }
            component.groups.push_back (group);
        }
    }

    if (auto* errors = root.getProperty ("errors", {}).getArray())
    {
        for (const auto& e : *errors)
        {
            OwnedError error;
            error.severity = static_cast<int> (e.getProperty ("severity", 0));
            // hasProperty is checked separately, because a present "description": "" must still
            // give a non-null pointer.
            error.hasDescription = e.hasProperty ("description");
            error.hasLocation = e.hasProperty ("location");
            error.description = e.getProperty ("description", "").toString().toStdString();
            error.location = e.getProperty ("location", "").toString().toStdString();
            component.errors.push_back (error);
        }
    }
    return true;
}

// Returns the first match, scanning groups and then links in file order. The pointer refers into
// the component's vectors, so callers use it only under the lock and before the component is
// replaced.
const Link* findLink (const Component& component, const std::string& identifier)
{
    for (const auto& group : component.groups)
        for (const auto& link : group.links)
            if (link.identifier == identifier)
                return &link;
    return nullptr;
}

// pointers refers into storage, which is filled before the pointers are taken. The object is held
// only through unique_ptr and never copied, so array.strings stays valid until release.
struct StringArrayObject : Object
{
    explicit StringArrayObject (std::vector<std::string> s)
        : storage (std::move (s))
    {
        for (const auto& text : storage)
            pointers.push_back (text.c_str());
        array.count = (int32_t) pointers.size();
        array.strings = pointers.data();
    }

    std::vector<std::string> storage;
    std::vector<const char*> pointers;
    TEStringArray array {};
};

struct LinkInfoObject : Object
{
    TELinkInfo info {};
};

// Same layout as StringArrayObject: entries point into storage, and an error without a description
// or location gets nullptr for it.
struct ErrorArrayObject : Object
{
    explicit ErrorArrayObject (std::vector<OwnedError> e)
        : storage (std::move (e))
    {
        for (const auto& error : storage)
            entries.push_back ({ error.severity,
                                 error.hasDescription ? error.description.c_str() : nullptr,
                                 error.hasLocation ? error.location.c_str() : nullptr });
        array.count = (int32_t) entries.size();
        array.entries = entries.data();
    }

    std::vector<OwnedError> storage;
    std::vector<TEErrorEntry> entries;
    TEErrorArray array {};
};
} // namespace

namespace zvte
{
// serial starts at 1 and rises with each successful create. component and errors stay empty until
// configure succeeds.
struct TEInstance : Object
{
    int serial = 0;
    TEInstanceEventCallback eventCallback = nullptr;
    TEInstanceLinkCallback linkCallback = nullptr;
    void* info = nullptr;
    bool configured = false;
    // Set by startFrame, and cleared by the event thread when it dequeues FrameDidFinish, before
    // the callback runs.
    bool frameInFlight = false;
    bool released = false; // being released: no new events, still usable by a running callback
    Component component;
    std::vector<OwnedError> errors;
};

struct TEGraphicsContext : Object
{
};

// firstSamples keeps only sample 0 of each channel from the last floatBufferSetValues call; every
// later sample is dropped.
struct TEFloatBuffer : Object
{
    double rate = 0;
    int32_t channels = 0;
    uint32_t capacity = 0;
    std::vector<std::string> names;
    std::vector<float> firstSamples;
};

// Indexed as cells[row][column]; tableResize gives every row the same number of columns.
struct TETable : Object
{
    std::vector<std::vector<std::string>> cells;
};
} // namespace zvte

namespace zvtest
{
//==============================================================================
class SimulatedTouchEngine::State
{
public:
    // Set by the constructor and cleared by the destructor. engine() dereferences it without a
    // check, so only one State may exist at a time.
    static State* current;

    State()
    {
        current = this;
        // The thread starts only after current is set, and run takes the lock before reading any
        // member.
        eventThread = std::thread ([this] { run(); });
    }

    // stopping is set under the lock so that run sees it after the wake. Events still queued are
    // dropped without delivery, and current is cleared only after the thread has joined.
    ~State()
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            stopping = true;
        }
        wake.notify_all();
        eventThread.join();
        current = nullptr;
    }

    //==============================================================================
    struct PendingEvent
    {
        TEInstance* instance;
        TEEvent event;
        TEResult result;
        std::chrono::steady_clock::time_point due;
    };

    // Holds the lock except while a callback runs. The queue is kept in post order and only its
    // front is checked. For example, a frame finish posted with a 5 ms delay followed by
    // injectEvent with no delay makes the injected event wait the full 5 ms.
    void run()
    {
        std::unique_lock<std::mutex> l (lock);

        while (! stopping)
        {
            if (queue.empty())
            {
                wake.wait (l);
                continue;
            }

            const auto due = queue.front().due;
            if (std::chrono::steady_clock::now() < due)
            {
                wake.wait_until (l, due);
                continue;
            }

            // Copied before pop_front, because the lock is dropped before the callback and release
            // may erase queue entries meanwhile.
            const auto next = queue.front();
            queue.pop_front();

            auto* instance = next.instance;
            if (next.event == TEEventFrameDidFinish)
                instance->frameInFlight = false;

            // Lets release, running on another thread, wait until a callback of the instance being
            // released has returned.
            delivering = instance;
            const auto callback = instance->eventCallback;
            auto* info = instance->info;

            // Unlocking lets the callback call API functions, which all take this lock.
            l.unlock();
            // Each event passes 0 and frameScale as both time pairs, along with the instance's own
            // info pointer.
            callback (instance, next.event, next.result, 0, frameScale, 0, frameScale, info);
            l.lock();

            delivering = nullptr;
            // Counted after the callback returns. notify_all wakes a release that waits on
            // delivering as well as this loop.
            ++delivered;
            wake.notify_all();
        }
    }

    // The caller must hold the lock. Posts for a released instance are dropped. The due time is
    // now plus delayMs, so 0 means it is due at once.
    void post (TEInstance* instance, TEEvent event, TEResult result, int delayMs = 0)
    {
        if (instance->released)
            return;
        queue.push_back (
            { instance, event, result,
              std::chrono::steady_clock::now() + std::chrono::milliseconds (delayMs) });
        wake.notify_all();
    }

    //==============================================================================
    template<typename T>
    T* adopt (std::unique_ptr<T> object, const void* key)
    {
        // The key is the exact pointer handed to the client, which may be an inner member such as
        // &array or &info rather than the object itself. release must receive that same pointer.
        auto* raw = object.get();
        objects[key] = std::move (object);
        return raw;
    }

    // An instance is live only while it is in instances, which release erases it from. Null or
    // unknown pointers record a misuse and yield nullptr.
    TEInstance* liveInstance (TEInstance* instance)
    {
        if (instance != nullptr
            && std::find (instances.begin(), instances.end(), instance) != instances.end())
            return instance;
        misuse.push_back ("operation on a released or unknown instance");
        return nullptr;
    }

    // Looks up the pointer as a key of objects, so it works only for handles whose key is the
    // object itself (contexts, float buffers, tables).
    template<typename T>
    T* liveObject (T* object)
    {
        if (object != nullptr && objects.count (object) != 0)
            return object;
        misuse.push_back ("operation on a released or unknown object");
        return nullptr;
    }

    // Picks the highest serial among instances not being released, or nullptr if there are none.
    // The test-side setters use it to reach the current instance.
    TEInstance* newestInstance()
    {
        TEInstance* newest = nullptr;
        for (auto* instance : instances)
            if (! instance->released && (newest == nullptr || instance->serial > newest->serial))
                newest = instance;
        return newest;
    }

    // Entries look like "configure 2", where the number is the instance's serial.
    void log (const std::string& what, const TEInstance* instance)
    {
        calls.push_back (what + " " + std::to_string (instance->serial));
    }

    //==============================================================================
    static constexpr int32_t frameScale = 60;

    // Guards every member below. The event thread and every API call take it, and it is dropped
    // only during a callback and getErrors' delay.
    mutable std::mutex lock;
    std::condition_variable wake;
    std::thread eventThread;
    bool stopping = false;
    std::deque<PendingEvent> queue;
    // Non-null only while a callback runs with the lock dropped.
    TEInstance* delivering = nullptr;

    // Owns each handle given out. liveObjects reports its size, and this includes instances and
    // unreleased arrays.
    std::map<const void*, std::unique_ptr<Object>> objects;
    std::vector<TEInstance*> instances;
    // Never decreases, so instancesCreated also counts instances that have since been released.
    int serials = 0;

    bool createFails = false;
    bool holdFrames = false;
    // Delay before the automatic FrameDidFinish that startFrame posts when holdFrames is false.
    int frameDurationMs = 1;
    int errorsDelayMs = 0;
    // When set, configure gives new instances errorsOverride instead of the component's errors.
    bool errorsOverridden = false;
    std::vector<OwnedError> errorsOverride;
    // When set, configure replaces the component's frameResult with frameResultOverride.
    bool frameResultOverridden = false;
    TEResult frameResultOverride = 0;

    std::vector<TableWrite> tables;
    std::vector<FloatWrite> floats;
    std::vector<FrameStart> frames;
    std::vector<std::string> calls;
    // One millisecond-counter reading per successful getErrors, taken after the delay.
    std::vector<uint32_t> errorQueryTimes;
    int delivered = 0;
    std::vector<std::string> misuse;
};

SimulatedTouchEngine::State* SimulatedTouchEngine::State::current = nullptr;

//==============================================================================
namespace
{
using State = SimulatedTouchEngine::State;

// Precondition: a SimulatedTouchEngine exists; otherwise current is null.
State& engine()
{
    return *State::current;
}

// *instance is cleared before any check, so it is null on every failure. A failed create consumes
// no serial.
TEResult create (TEInstanceEventCallback eventCallback, TEInstanceLinkCallback linkCallback,
                 void* info, TEInstance** instance)
{
    auto& s = engine();
    const std::lock_guard<std::mutex> l (s.lock);
    *instance = nullptr;

    if (s.createFails)
        return TEResultFailed;

    auto object = std::make_unique<TEInstance>();
    object->serial = ++s.serials;
    object->eventCallback = eventCallback;
    object->linkCallback = linkCallback;
    object->info = info;

    auto* raw = object.get();
    s.adopt (std::move (object), raw);
    s.instances.push_back (raw);
    s.log ("create", raw);
    *instance = raw;
    return TEResultSuccess;
}

// Fails unless mode is TETimeExternal, the file parsed and failConfigure is false. The call is
// logged even when it fails, but a failure leaves the instance unconfigured with its previous
// component.
TEResult configure (TEInstance* instance, const char* path, TETimeMode mode)
{
    auto& s = engine();

    // Read the file outside the lock: it stands for the engine opening the component.
    Component component;
    const bool parsed =
        path != nullptr && parseComponent (juce::String::fromUTF8 (path), component);

    const std::lock_guard<std::mutex> l (s.lock);
    auto* inst = s.liveInstance (instance);
    if (inst == nullptr)
        return TEResultFailed;

    s.log ("configure", inst);
    if (mode != TETimeExternal || ! parsed || component.failConfigure)
        return TEResultFailed;

    inst->component = component;
    // An override set by setErrors wins over the errors listed in the file.
    inst->errors = s.errorsOverridden ? s.errorsOverride : component.errors;
    if (s.frameResultOverridden)
        inst->component.frameResult = s.frameResultOverride;
    inst->configured = true;
    return TEResultSuccess;
}

TEResult setFrameRate (TEInstance* instance, int64_t numerator, int32_t denominator)
{
    auto& s = engine();
    const std::lock_guard<std::mutex> l (s.lock);
    auto* inst = s.liveInstance (instance);
    if (inst == nullptr)
        return TEResultFailed;
    // Only logged. For example, numerator 60 and denominator 1 on instance 3 logs "frameRate 60/1
    // 3".
    s.log ("frameRate " + std::to_string (numerator) + "/" + std::to_string (denominator), inst);
    return TEResultSuccess;
}

// Needs a successful configure. It returns success even when loadResult is a failure, because that
// result is reported only through the DidLoad event, posted with no delay.
TEResult load (TEInstance* instance)
{
    auto& s = engine();
    const std::lock_guard<std::mutex> l (s.lock);
    auto* inst = s.liveInstance (instance);
    if (inst == nullptr)
        return TEResultFailed;

    s.log ("load", inst);
    if (! inst->configured || inst->component.failLoad)
        return TEResultFailed;

    s.post (inst, TEEventInstanceDidLoad, inst->component.loadResult);
    return TEResultSuccess;
}

// Shared by resume and suspend: it checks the instance is live, logs name, and changes no state.
TEResult simpleCall (TEInstance* instance, const char* name)
{
    auto& s = engine();
    const std::lock_guard<std::mutex> l (s.lock);
    auto* inst = s.liveInstance (instance);
    if (inst == nullptr)
        return TEResultFailed;
    s.log (name, inst);
    return TEResultSuccess;
}

TEResult resume (TEInstance* instance)
{
    return simpleCall (instance, "resume");
}
TEResult suspend (TEInstance* instance)
{
    return simpleCall (instance, "suspend");
}

// Always posts DidUnload with success. configured and the component are left as they were.
TEResult unload (TEInstance* instance)
{
    auto& s = engine();
    const std::lock_guard<std::mutex> l (s.lock);
    auto* inst = s.liveInstance (instance);
    if (inst == nullptr)
        return TEResultFailed;
    s.log ("unload", inst);
    s.post (inst, TEEventInstanceDidUnload, TEResultSuccess);
    return TEResultSuccess;
}

// device is only checked for null; it is never dereferenced.
TEResult metalContextCreate (void* device, TEGraphicsContext** context)
{
    auto& s = engine();
    const std::lock_guard<std::mutex> l (s.lock);
    *context = nullptr;
    if (device == nullptr)
        return TEResultFailed;

    auto object = std::make_unique<TEGraphicsContext>();
    auto* raw = object.get();
    s.adopt (std::move (object), raw);
    *context = raw;
    return TEResultSuccess;
}

// Both the instance and the context must be live handles; the outcome then depends only on
// failAssociate.
TEResult associate (TEInstance* instance, TEGraphicsContext* context)
{
    auto& s = engine();
    const std::lock_guard<std::mutex> l (s.lock);
    auto* inst = s.liveInstance (instance);
    if (inst == nullptr || s.liveObject (context) == nullptr)
        return TEResultFailed;
    s.log ("associate", inst);
    return inst->component.failAssociate ? TEResultFailed : TEResultSuccess;
}

// Only TEScopeInput is answered. The array lists group identifiers in file order and is keyed by
// &object->array, the pointer the caller must release.
TEResult getLinkGroups (TEInstance* instance, TEScope scope, TEStringArray** groups)
{
    auto& s = engine();
    const std::lock_guard<std::mutex> l (s.lock);
    *groups = nullptr;
    auto* inst = s.liveInstance (instance);
    if (inst == nullptr || scope != TEScopeInput)
        return TEResultFailed;

    std::vector<std::string> identifiers;
    for (const auto& group : inst->component.groups)
        identifiers.push_back (group.identifier);

    auto object = std::make_unique<StringArrayObject> (identifiers);
    auto* array = &object->array;
    s.adopt (std::move (object), array);
    *groups = array;
    return TEResultSuccess;
}

// Uses the first group with a matching identifier. An unknown identifier fails just like
// failChildren, and neither records a misuse.
TEResult linkGetChildren (TEInstance* instance, const char* identifier, TEStringArray** children)
{
    auto& s = engine();
    const std::lock_guard<std::mutex> l (s.lock);
    *children = nullptr;
    auto* inst = s.liveInstance (instance);
    if (inst == nullptr || identifier == nullptr)
        return TEResultFailed;

    for (const auto& group : inst->component.groups)
    {
        if (group.identifier != identifier)
            continue;
        if (group.failChildren)
            return TEResultFailed;

        std::vector<std::string> identifiers;
        for (const auto& link : group.links)
            identifiers.push_back (link.identifier);

        auto object = std::make_unique<StringArrayObject> (identifiers);
        auto* array = &object->array;
        s.adopt (std::move (object), array);
        *children = array;
        return TEResultSuccess;
    }
    return TEResultFailed;
}

// The info comes from the first link with this identifier in any group.
TEResult linkGetInfo (TEInstance* instance, const char* identifier, TELinkInfo** info)
{
    auto& s = engine();
    const std::lock_guard<std::mutex> l (s.lock);
    *info = nullptr;
    auto* inst = s.liveInstance (instance);
    if (inst == nullptr || identifier == nullptr)
        return TEResultFailed;

    const auto* link = findLink (inst->component, identifier);
    if (link == nullptr || link->failInfo)
        return TEResultFailed;

    auto object = std::make_unique<LinkInfoObject>();
    object->info = { link->type, link->domain };
    auto* raw = &object->info;
    s.adopt (std::move (object), raw);
    *info = raw;
    return TEResultSuccess;
}

// The delay is read under the lock but slept outside it, so a slow query does not block the event
// thread or other calls. The returned array copies the instance's errors, so a later setErrors
// does not change an array already handed out.
TEResult getErrors (TEInstance* instance, TEErrorArray** errors)
{
    auto& s = engine();
    *errors = nullptr;

    int delay = 0;
    {
        const std::lock_guard<std::mutex> l (s.lock);
        delay = s.errorsDelayMs;
    }
    if (delay > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (delay));

    const std::lock_guard<std::mutex> l (s.lock);
    auto* inst = s.liveInstance (instance);
    if (inst == nullptr)
        return TEResultFailed;

    s.errorQueryTimes.push_back (juce::Time::getMillisecondCounter());

    auto object = std::make_unique<ErrorArrayObject> (inst->errors);
    auto* array = &object->array;
    s.adopt (std::move (object), array);
    *errors = array;
    return TEResultSuccess;
}

// Bad sizes return nullptr without a misuse. A non-null names must hold channels entries, and a
// null entry becomes an empty name.
TEFloatBuffer* floatBufferCreate (double rate, int32_t channels, uint32_t capacity,
                                  const char* const* names)
{
    auto& s = engine();
    const std::lock_guard<std::mutex> l (s.lock);
    if (channels <= 0 || capacity == 0)
        return nullptr;

    auto object = std::make_unique<TEFloatBuffer>();
    object->rate = rate;
    object->channels = channels;
    object->capacity = capacity;
    for (int32_t c = 0; c < channels; ++c)
        object->names.push_back (names != nullptr && names[c] != nullptr ? names[c] : "");
    object->firstSamples.assign ((size_t) channels, 0.0f);

    auto* raw = object.get();
    s.adopt (std::move (object), raw);
    return raw;
}

// values must hold one pointer per channel, each with at least one sample. A count of 0 or above
// capacity fails.
TEResult floatBufferSetValues (TEFloatBuffer* buffer, const float* const* values, uint32_t count)
{
    auto& s = engine();
    const std::lock_guard<std::mutex> l (s.lock);
    auto* b = s.liveObject (buffer);
    if (b == nullptr || values == nullptr || count == 0 || count > b->capacity)
        return TEResultFailed;

    for (int32_t c = 0; c < b->channels; ++c)
        b->firstSamples[(size_t) c] = values[c][0];
    return TEResultSuccess;
}

// Records a snapshot of the buffer's names and first samples. A later floatBufferSetValues does
// not change a write already recorded.
TEResult setFloatBufferValue (TEInstance* instance, const char* identifier, TEFloatBuffer* buffer)
{
    auto& s = engine();
    const std::lock_guard<std::mutex> l (s.lock);
    auto* inst = s.liveInstance (instance);
    auto* b = s.liveObject (buffer);
    if (inst == nullptr || b == nullptr || identifier == nullptr)
        return TEResultFailed;

    const auto* link = findLink (inst->component, identifier);
    if (link == nullptr || link->type != TELinkTypeFloatBuffer)
    {
        s.misuse.push_back ("float buffer written to a link that is not a float-buffer input");
        return TEResultFailed;
    }

    s.floats.push_back (
        { inst->serial, identifier, b->rate, b->capacity, b->names, b->firstSamples });
    return TEResultSuccess;
}

// A new table has no rows until tableResize is called, so any tableSetString before that records a
// misuse.
TETable* tableCreate()
{
    auto& s = engine();
    const std::lock_guard<std::mutex> l (s.lock);
    auto object = std::make_unique<TETable>();
    auto* raw = object.get();
    s.adopt (std::move (object), raw);
    return raw;
}

// Replaces every cell with an empty string, so resizing from 2x3 to 2x4 loses the existing
// contents. Negative sizes or an unknown table are ignored without a misuse.
void tableResize (TETable* table, int32_t rows, int32_t columns)
{
    auto& s = engine();
    const std::lock_guard<std::mutex> l (s.lock);
    if (auto* t = s.liveObject (table); t != nullptr && rows >= 0 && columns >= 0)
        t->cells.assign ((size_t) rows, std::vector<std::string> ((size_t) columns));
}

// Any index outside the current size records a misuse and writes nothing. A null utf8 is stored as
// an empty string.
void tableSetString (TETable* table, int32_t row, int32_t column, const char* utf8)
{
    auto& s = engine();
    const std::lock_guard<std::mutex> l (s.lock);
    auto* t = s.liveObject (table);
    if (t == nullptr || row < 0 || (size_t) row >= t->cells.size() || column < 0
        || (size_t) column >= t->cells[(size_t) row].size())
    {
        s.misuse.push_back ("table cell out of range");
        return;
    }
    t->cells[(size_t) row][(size_t) column] = utf8 != nullptr ? utf8 : "";
}

// Records a copy of the cells, so later edits of the same table appear only in a later
// setTableValue.
TEResult setTableValue (TEInstance* instance, const char* identifier, TETable* table)
{
    auto& s = engine();
    const std::lock_guard<std::mutex> l (s.lock);
    auto* inst = s.liveInstance (instance);
    auto* t = s.liveObject (table);
    if (inst == nullptr || t == nullptr || identifier == nullptr)
        return TEResultFailed;

    const auto* link = findLink (inst->component, identifier);
    if (link == nullptr || link->type != TELinkTypeTable)
    {
        s.misuse.push_back ("table written to a link that is not a table input");
        return TEResultFailed;
    }

    s.tables.push_back ({ inst->serial, identifier, t->cells });
    return TEResultSuccess;
}

// Every attempt is recorded in frames, including rejected ones with accepted false.
TEResult startFrame (TEInstance* instance, int64_t timeValue, int32_t timeScale, bool discontinuity)
{
    auto& s = engine();
    const std::lock_guard<std::mutex> l (s.lock);
    auto* inst = s.liveInstance (instance);
    if (inst == nullptr)
        return TEResultFailed;

    const bool accepted = ! inst->component.failFrameStart;
    s.frames.push_back ({ inst->serial, timeValue, timeScale, discontinuity, accepted });
    if (! accepted)
        return TEResultFailed;

    // A second start while a frame is in flight is recorded as a misuse but still accepted.
    if (inst->frameInFlight)
        s.misuse.push_back ("frame started while one was in flight");

    inst->frameInFlight = true;
    // With holdFrames set, no finish is posted and the test must call finishFrame.
    if (! s.holdFrames)
        s.post (inst, TEEventFrameDidFinish, inst->component.frameResult, s.frameDurationMs);
    return TEResultSuccess;
}

// Instances are marked released first, so post ignores them, and their queued events are dropped.
// Release then waits for a callback of theirs that is running, except on the event thread itself,
// which is running that callback and would wait forever.
void release (const void* object)
{
    auto& s = engine();
    std::unique_lock<std::mutex> l (s.lock);

    auto found = s.objects.find (object);
    if (found == s.objects.end())
    {
        s.misuse.push_back ("release of an unknown object");
        return;
    }

    auto* asInstance = dynamic_cast<TEInstance*> (found->second.get());
    if (asInstance != nullptr)
    {
        s.log ("release", asInstance);
        asInstance->released = true;

        // erase returns the next iterator, so the loop advances only when nothing was erased.
        for (auto it = s.queue.begin(); it != s.queue.end();)
            it = it->instance == asInstance ? s.queue.erase (it) : it + 1;

        // The contract: once release returns, no callback of this instance runs. One that is
        // running may still use the instance until then.
        if (std::this_thread::get_id() != s.eventThread.get_id())
            s.wake.wait (l, [&] { return s.delivering != asInstance; });

        // The instance is found here, since it was in objects and only release removes either
        // entry.
        s.instances.erase (std::find (s.instances.begin(), s.instances.end(), asInstance));
    }

    // Erasing destroys the owned object, so the client's pointer is dangling from here on.
    s.objects.erase (object);
}

// Positional aggregate initialisation, so the order must match the member order of TouchEngineApi.
const TouchEngineApi simulatedApi = {
    create,
    configure,
    setFrameRate,
    load,
    resume,
    suspend,
    unload,
    metalContextCreate,
    associate,
    getLinkGroups,
    linkGetChildren,
    linkGetInfo,
    getErrors,
    floatBufferCreate,
    floatBufferSetValues,
    setFloatBufferValue,
    tableCreate,
    tableResize,
    tableSetString,
    setTableValue,
    startFrame,
    release,
};

/** Attaches a context made by the engine, kept for later associations like a real GPU backend. */
class SimulatedGraphicsBackend final : public TEGraphicsBackend
{
public:
    explicit SimulatedGraphicsBackend (const TouchEngineApi& engineApi)
        : api (engineApi)
    {
    }
    // Hands the cached context back to the API's release.
    ~SimulatedGraphicsBackend() override { TERelease_ (api, context); }

    bool associate (TEInstance* instance) override
    {
        // Only its address is used, as the non-null device that metalContextCreate requires.
        static int device = 0;
        // The context is created on the first associate and reused for every later instance.
        if (context == nullptr && api.TEMetalContextCreate (&device, &context) != TEResultSuccess)
            return false;
        return api.TEInstanceAssociateGraphicsContext (instance, context) == TEResultSuccess;
    }

private:
    const TouchEngineApi& api;
    TEGraphicsContext* context = nullptr;
};
} // namespace

//==============================================================================
SimulatedTouchEngine::SimulatedTouchEngine()
    : state (new State())
{
}
// Deleting state stops and joins the event thread and clears State::current.
SimulatedTouchEngine::~SimulatedTouchEngine()
{
    delete state;
}

// Every SimulatedTouchEngine shares this table; the functions find their state through
// State::current.
const TouchEngineApi& SimulatedTouchEngine::api() const
{
    return simulatedApi;
}

TouchEngineController::GraphicsBackendFactory SimulatedTouchEngine::backendFactory()
{
    return [] (const TouchEngineApi& engineApi)
    { return std::make_unique<SimulatedGraphicsBackend> (engineApi); };
}

#define ZV_LOCKED const std::lock_guard<std::mutex> l (state->lock)

void SimulatedTouchEngine::setCreateFails (bool shouldFail)
{
    ZV_LOCKED;
    state->createFails = shouldFail;
}
void SimulatedTouchEngine::setHoldFrames (bool shouldHold)
{
    ZV_LOCKED;
    state->holdFrames = shouldHold;
}
void SimulatedTouchEngine::setFrameDurationMs (int ms)
{
    ZV_LOCKED;
    state->frameDurationMs = ms;
}
void SimulatedTouchEngine::setErrorsDelayMs (int ms)
{
    ZV_LOCKED;
    state->errorsDelayMs = ms;
}

// The override applies to instances configured later, and also at once to the newest live
// instance.
void SimulatedTouchEngine::setErrors (const std::vector<Error>& errors)
{
    ZV_LOCKED;
    state->errorsOverridden = true;
    state->errorsOverride = toOwned (errors);
    if (auto* instance = state->newestInstance())
        instance->errors = state->errorsOverride;
}

// Changes only the newest instance's component and is not kept, so a later configure takes the
// flag from the file again.
void SimulatedTouchEngine::setFrameStartFails (bool shouldFail)
{
    ZV_LOCKED;
    if (auto* instance = state->newestInstance())
        instance->component.failFrameStart = shouldFail;
}

// Unlike setFrameStartFails, the result is kept for later configures as well as applied to the
// newest instance.
void SimulatedTouchEngine::setFrameResult (TEResult result)
{
    ZV_LOCKED;
    state->frameResultOverridden = true;
    state->frameResultOverride = result;
    if (auto* instance = state->newestInstance())
        instance->component.frameResult = result;
}

// Posts with no delay to the newest live instance. It returns false only when no instance is live.
bool SimulatedTouchEngine::injectEvent (TEEvent event, TEResult result)
{
    ZV_LOCKED;
    auto* instance = state->newestInstance();
    if (instance == nullptr)
        return false;
    state->post (instance, event, result);
    return true;
}

// Returns false with no frame in flight or a finish already queued. The given result replaces the
// component's frameResult for this frame only.
bool SimulatedTouchEngine::finishFrame (TEResult result)
{
    ZV_LOCKED;
    auto* instance = state->newestInstance();
    if (instance == nullptr || ! instance->frameInFlight)
        return false;

    // Only one finish per frame, even if called again before delivery.
    for (const auto& pending : state->queue)
        if (pending.instance == instance && pending.event == TEEventFrameDidFinish)
            return false;

    state->post (instance, TEEventFrameDidFinish, result);
    return true;
}

// Each accessor copies under the lock, so tests can read while the event thread runs.
std::vector<SimulatedTouchEngine::TableWrite> SimulatedTouchEngine::tableWrites() const
{
    ZV_LOCKED;
    return state->tables;
}
std::vector<SimulatedTouchEngine::FloatWrite> SimulatedTouchEngine::floatWrites() const
{
    ZV_LOCKED;
    return state->floats;
}
std::vector<SimulatedTouchEngine::FrameStart> SimulatedTouchEngine::frameStarts() const
{
    ZV_LOCKED;
    return state->frames;
}
std::vector<std::string> SimulatedTouchEngine::calls() const
{
    ZV_LOCKED;
    return state->calls;
}
std::vector<uint32_t> SimulatedTouchEngine::errorQueries() const
{
    ZV_LOCKED;
    return state->errorQueryTimes;
}
// Counts successful creates, including instances released since.
int SimulatedTouchEngine::instancesCreated() const
{
    ZV_LOCKED;
    return state->serials;
}
int SimulatedTouchEngine::liveInstances() const
{
    ZV_LOCKED;
    return (int) state->instances.size();
}
// Includes instances, contexts, buffers, tables and unreleased arrays or infos.
int SimulatedTouchEngine::liveObjects() const
{
    ZV_LOCKED;
    return (int) state->objects.size();
}
int SimulatedTouchEngine::eventsDelivered() const
{
    ZV_LOCKED;
    return state->delivered;
}
// Each entry is one of the fixed texts recorded for a misuse in this simulation.
std::vector<std::string> SimulatedTouchEngine::misuses() const
{
    ZV_LOCKED;
    return state->misuse;
}

#undef ZV_LOCKED
} // namespace zvtest
