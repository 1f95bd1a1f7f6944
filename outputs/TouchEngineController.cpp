#include "outputs/TouchEngineController.h"

#include "outputs/touchengine/PlatformTouchEngine.h"

#include <atomic>
#include <mutex>
#include <string>

using namespace zvte;

namespace
{
const char* const statusLoaded = "Loaded.";
const char* const statusConfigureFailed = "TouchEngine: failed to configure the .tox file.";
const char* const statusGraphicsFailed = "TouchEngine: failed to create the graphics context.";
const char* const statusNotAvailable = "TouchEngine is not available on this platform.";

constexpr int64_t frameRate = 60;
constexpr int32_t frameTimeScale = 60;
constexpr juce::uint32 errorCaptureIntervalMs = 1001;
} // namespace

//==============================================================================
/*  Threads:
    - message thread: reconcile, loadFile, unload, pushDecks, getStatus, destruction;
    - TouchEngine's callback thread: eventCallback (one call at a time).

    Hand-overs between them:
    - loaded, linksReady, frameInFlight, shuttingDown: atomics written on both sides.
    - status: only under statusLock, held just to copy or replace the string.
    - the three link identifiers: written by link discovery (callback thread) and emptied by
      load/unload (message thread, while no instance can call back); pushDecks reads them only
      after seeing linksReady, and copies them under linksLock, because the engine may report
      another load of the same instance (and so rewrite them) while the instance is running.
    - backend: made before the instance exists and deleted after it was released; the engine's
      contract (no callback after TERelease of the instance returns) keeps the callback thread
      from ever seeing it change.
    - lastErrorCaptureMs: callback thread only. Everything else: message thread only. */
class TouchEngineController::Impl
{
public:
    Impl (const TouchEngineApi& engine, GraphicsBackendFactory factory)
        : api (engine)
        , makeBackend (std::move (factory))
    {
    }

    ~Impl()
    {
        // Late events are ignored from here on; releasing the instance in unload() waits for a
        // callback that is already running.
        shuttingDown = true;
        unload();
    }

    //==============================================================================
    void reconcile()
    {
        if (enabled && toxFile.isNotEmpty())
        {
            if (toxFile != loadedFile || instance == nullptr)
            {
                unload();
                loadFile (toxFile);
            }
        }
        else
        {
            unload();
        }
    }

    void loadFile (const juce::String& path)
    {
        if (instance == nullptr)
        {
            backend = makeBackend != nullptr ? makeBackend (api) : nullptr;

            const auto result = api.TEInstanceCreate (eventCallback, linkCallback, this, &instance);
            if (result != TEResultSuccess || instance == nullptr)
            {
                TERelease_ (api, instance);

                // The only creation failure worth telling the user about: otherwise switching
                // the bridge on where TouchEngine does not exist would silently do nothing.
                if (result == TEResultNotAvailable)
                    setStatus (statusNotAvailable);
                return;
            }
        }

        linksReady = false;
        loaded = false;
        clearLinkIds();
        for (auto& title : lastTitles)
            title.clear();
        setStatus ({});

        if (api.TEInstanceConfigure (instance, path.toRawUTF8(), TETimeExternal) != TEResultSuccess)
        {
            setStatus (statusConfigureFailed);
            return;
        }

        api.TEInstanceSetFrameRate (instance, frameRate, 1);

        if (api.TEInstanceLoad (instance) != TEResultSuccess)
            return;

        loadedFile = path;
    }

    void unload()
    {
        if (instance != nullptr)
        {
            if (loaded)
            {
                api.TEInstanceSuspend (instance);
                api.TEInstanceUnload (instance);
            }

            // Once this returns no callback of the instance runs, so the backend may go.
            TERelease_ (api, instance);
        }

        backend.reset();
        loaded = false;
        linksReady = false;
        frameInFlight = false;
        loadedFile.clear();
        clearLinkIds();
    }

    //==============================================================================
    void pushDecks (const std::array<DeckData, 4>& decks)
    {
        if (! enabled || instance == nullptr || ! linksReady || frameInFlight)
            return;

        std::string table, positions, beats;
        {
            const std::lock_guard<std::mutex> lock (linksLock);
            table = tableLinkId;
            positions = positionLinkId;
            beats = beatLinkId;
        }

        setMetadataTable (decks, table);
        setChop (positions,
                 { (float) decks[0].normalizedPosition, (float) decks[1].normalizedPosition,
                   (float) decks[2].normalizedPosition, (float) decks[3].normalizedPosition });
        setChop (beats, { (float) decks[0].beat, (float) decks[1].beat, (float) decks[2].beat,
                          (float) decks[3].beat });

        // Set before the start: the frame's finish event may arrive before the call returns.
        frameInFlight = true;
        const auto result =
            api.TEInstanceStartFrameAtTime (instance, frameTime, frameTimeScale, false);
        ++frameTime;

        if (result != TEResultSuccess)
            frameInFlight = false;
    }

    /** Sends the whole table when any title changed since the last one sent; tempo, artist or
        album changes alone do not justify the text conversion and copy. */
    void setMetadataTable (const std::array<DeckData, 4>& decks, const std::string& linkId)
    {
        bool changed = false;
        for (size_t i = 0; i < decks.size(); ++i)
        {
            if (decks[i].title != lastTitles[i])
            {
                lastTitles[i] = decks[i].title;
                changed = true;
            }
        }

        if (! changed || linkId.empty())
            return;

        static const char* const fields[] = { "Title", "Artist", "Album", "BPM" };

        auto* table = api.TETableCreate();
        if (table == nullptr)
            return;

        api.TETableResize (table, 4, 5);

        for (int row = 0; row < 4; ++row)
        {
            api.TETableSetStringValue (table, row, 0, fields[row]);

            for (int deck = 0; deck < 4; ++deck)
            {
                const auto& d = decks[(size_t) deck];
                const juce::String value = row == 0   ? d.title
                                           : row == 1 ? d.artist
                                           : row == 2 ? d.album
                                                      : juce::String (d.bpm, 2);
                api.TETableSetStringValue (table, row, deck + 1, value.toRawUTF8());
            }
        }

        api.TEInstanceLinkSetTableValue (instance, linkId.c_str(), table);
        TERelease_ (api, table);
    }

    void setChop (const std::string& linkId, const std::array<float, 4>& values)
    {
        if (linkId.empty())
            return;

        static const char* const names[] = { "deck1", "deck2", "deck3", "deck4" };

        auto* buffer = api.TEFloatBufferCreate (TEFloatBufferRateNone, 4, 1, names);
        if (buffer == nullptr)
            return;

        const float* channels[] = { &values[0], &values[1], &values[2], &values[3] };
        api.TEFloatBufferSetValues (buffer, channels, 1);
        api.TEInstanceLinkSetFloatBufferValue (instance, linkId.c_str(), buffer);
        TERelease_ (api, buffer);
    }

    //==============================================================================
    // [TouchEngine's callback thread]
    static void eventCallback (TEInstance* inst, TEEvent event, TEResult result, int64_t, int32_t,
                               int64_t, int32_t, void* info)
    {
        auto& self = *static_cast<Impl*> (info);
        if (self.shuttingDown)
            return;

        self.handleEvent (inst, event, result);
    }

    static void linkCallback (TEInstance*, TELinkEvent, const char*, void*) {}

    void handleEvent (TEInstance* inst, TEEvent event, TEResult result)
    {
        if (result == TEResultComponentErrors)
            captureErrors (inst);

        if (event == TEEventInstanceDidLoad)
        {
            if (backend != nullptr && backend->associate (inst))
            {
                loaded = true;
                api.TEInstanceResume (inst);
                discoverLinks (inst);
                linksReady = true;
                captureErrors (inst);
                setStatusIfEmpty (statusLoaded);
            }
            else
            {
                setStatus (statusGraphicsFailed);
            }
        }
        else if (event == TEEventInstanceDidUnload)
        {
            loaded = false;
            linksReady = false;
        }
        else if (event == TEEventFrameDidFinish)
        {
            frameInFlight = false;

            // A component that fails every frame must not rebuild the status at the tick rate.
            if (result != TEResultSuccess)
            {
                const auto now = juce::Time::getMillisecondCounter();
                if (now - lastErrorCaptureMs >= errorCaptureIntervalMs)
                {
                    lastErrorCaptureMs = now;
                    captureErrors (inst);
                }
            }
        }
    }

    /** The first operator-domain table input, and the first two operator-domain float-buffer
        inputs in the order met across all groups; everything else is ignored. */
    void discoverLinks (TEInstance* inst)
    {
        std::string table, positions, beats;

        TEStringArray* groups = nullptr;
        if (api.TEInstanceGetLinkGroups (inst, TEScopeInput, &groups) == TEResultSuccess
            && groups != nullptr)
        {
            for (int32_t g = 0; g < groups->count; ++g)
            {
                TEStringArray* children = nullptr;
                if (api.TEInstanceLinkGetChildren (inst, groups->strings[g], &children)
                        == TEResultSuccess
                    && children != nullptr)
                {
                    for (int32_t c = 0; c < children->count; ++c)
                    {
                        const char* identifier = children->strings[c];
                        TELinkInfo* linkInfo = nullptr;

                        if (identifier != nullptr
                            && api.TEInstanceLinkGetInfo (inst, identifier, &linkInfo)
                                   == TEResultSuccess
                            && linkInfo != nullptr && linkInfo->domain == TELinkDomainOperator)
                        {
                            if (linkInfo->type == TELinkTypeTable && table.empty())
                                table = identifier;
                            else if (linkInfo->type == TELinkTypeFloatBuffer)
                            {
                                if (positions.empty())
                                    positions = identifier;
                                else if (beats.empty())
                                    beats = identifier;
                            }
                        }

                        TERelease_ (api, linkInfo);
                    }
                }

                TERelease_ (api, children);
            }
        }

        TERelease_ (api, groups);

        const std::lock_guard<std::mutex> lock (linksLock);
        tableLinkId = std::move (table);
        positionLinkId = std::move (positions);
        beatLinkId = std::move (beats);
    }

    /** Turns the component's errors and warnings into the status, one line per entry. */
    void captureErrors (TEInstance* inst)
    {
        TEErrorArray* errors = nullptr;

        if (api.TEInstanceGetErrors (inst, &errors) == TEResultSuccess && errors != nullptr)
        {
            juce::String text;

            for (int32_t i = 0; i < errors->count; ++i)
            {
                const auto& entry = errors->entries[i];
                if (entry.severity == TESeverityMessage)
                    continue;

                text << (entry.severity == TESeverityError ? "Error: " : "Warning: ");
                if (entry.description != nullptr)
                    text << juce::String::fromUTF8 (entry.description);
                if (entry.location != nullptr && entry.location[0] != 0)
                    text << " (" << juce::String::fromUTF8 (entry.location) << ")";
                text << "\n";
            }

            if (text.isNotEmpty())
                setStatus (text.trim());
        }

        TERelease_ (api, errors);
    }

    //==============================================================================
    // [any thread]
    void setStatus (const juce::String& text)
    {
        const std::lock_guard<std::mutex> lock (statusLock);
        status = text;
    }

    void setStatusIfEmpty (const juce::String& text)
    {
        const std::lock_guard<std::mutex> lock (statusLock);
        if (status.isEmpty())
            status = text;
    }

    juce::String getStatus() const
    {
        const std::lock_guard<std::mutex> lock (statusLock);
        return status;
    }

    void clearLinkIds()
    {
        const std::lock_guard<std::mutex> lock (linksLock);
        tableLinkId.clear();
        positionLinkId.clear();
        beatLinkId.clear();
    }

    //==============================================================================
    TEInstance* instance = nullptr;
    std::unique_ptr<TEGraphicsBackend> backend;
    std::atomic<bool> loaded { false };
    std::atomic<bool> linksReady { false };
    std::atomic<bool> frameInFlight { false };
    std::atomic<bool> shuttingDown { false };
    bool enabled = false;
    juce::String toxFile;
    juce::String loadedFile;
    std::string tableLinkId;
    std::string positionLinkId;
    std::string beatLinkId;
    std::array<juce::String, 4> lastTitles;
    int64_t frameTime = 0;
    mutable std::mutex statusLock;
    juce::String status;
    juce::uint32 lastErrorCaptureMs = 0;

    const TouchEngineApi& api;
    const GraphicsBackendFactory makeBackend;
    mutable std::mutex linksLock;

    JUCE_DECLARE_NON_COPYABLE (Impl)
};

//==============================================================================
TouchEngineController::TouchEngineController()
    : TouchEngineController (platformTouchEngine(), createPlatformGraphicsBackend)
{
}

TouchEngineController::TouchEngineController (const TouchEngineApi& engine,
                                              GraphicsBackendFactory makeBackend)
    : impl (std::make_unique<Impl> (engine, std::move (makeBackend)))
{
}

TouchEngineController::~TouchEngineController() = default;

void TouchEngineController::setToxFile (const juce::String& path)
{
    impl->toxFile = path;
    impl->reconcile();
}

void TouchEngineController::setEnabled (bool shouldBeEnabled)
{
    impl->enabled = shouldBeEnabled;
    impl->reconcile();
}

void TouchEngineController::pushDecks (const std::array<DeckData, 4>& decks)
{
    impl->pushDecks (decks);
}

juce::String TouchEngineController::getStatus() const
{
    return impl->getStatus();
}
