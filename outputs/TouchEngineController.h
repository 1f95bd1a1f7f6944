#pragma once

#include "outputs/touchengine/TEGraphicsBackend.h"
#include "outputs/touchengine/TouchEngineApi.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <memory>

/** Runs the TouchDesigner component chosen in the settings inside TouchEngine and feeds it the
    four decks at every update tick: a 4 x 5 text table (title, artist, album, tempo) and two
    four-channel float inputs (positions, beats). Nothing is read back.

    Every public method is called on the message thread. TouchEngine reports loads, unloads and
    finished frames on a thread of its own; what that thread shares with the message thread is
    listed in the implementation. On platforms without TouchEngine the controller accepts every
    call, never loads anything and says so in its status. */
class TouchEngineController
{
public:
    /** One deck's values as the update tick hands them over (copies of the deck records). */
    struct DeckData
    {
        juce::String title, artist, album;
        double bpm = 0.0;
        double normalizedPosition = 0.0;
        int beat = 0;
    };

    /** Makes the graphics backend of a new instance; may return null (no GPU interface). */
    using GraphicsBackendFactory =
        std::function<std::unique_ptr<TEGraphicsBackend> (const zvte::TouchEngineApi&)>;

    /** Uses this platform's engine and graphics backend. */
    TouchEngineController();

    /** Uses the given engine (which must outlive the controller) and backend factory. */
    TouchEngineController (const zvte::TouchEngineApi& engine, GraphicsBackendFactory makeBackend);

    /** Ignores further engine events, unloads, then releases everything. */
    ~TouchEngineController();

    /** The component path (settings key toxFile); loads, reloads or unloads as needed. */
    void setToxFile (const juce::String& path);

    /** The switch (settings key touchEngineEnabled); loads or unloads as needed. */
    void setEnabled (bool shouldBeEnabled);

    /** Writes the decks into the running component and starts its next frame, unless nothing
        is running yet or the previous frame has not finished. Called once per update tick. */
    void pushDecks (const std::array<DeckData, 4>& decks);

    /** The status text shown in the settings window: empty, "Loaded.", a failure or the
        component's errors and warnings. Safe to call at any rate. */
    juce::String getStatus() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (TouchEngineController)
};
