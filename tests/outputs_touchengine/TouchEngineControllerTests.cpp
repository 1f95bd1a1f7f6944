// The TouchEngine bridge against the simulated engine: real engine thread, real component files.
// This file also builds on its own (with the controller, the simulated engine and juce_core
// only) under ThreadSanitizer, so it waits by polling instead of pumping a message loop.

#include "outputs/TouchEngineController.h"
#include "simulated/SimulatedTouchEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using zvtest::SimulatedTouchEngine;
using Decks = std::array<TouchEngineController::DeckData, 4>;

namespace
{
constexpr int waitMs = 20000;

bool waitUntil (const std::function<bool()>& condition, int timeoutMs = waitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

Decks makeDecks()
{
    Decks decks;
    for (int i = 0; i < 4; ++i)
    {
        decks[(size_t) i].normalizedPosition = 0.125 * (i + 1);
        decks[(size_t) i].beat = i + 1;
    }
    return decks;
}

const char* const statusLoaded = "Loaded.";
const char* const statusConfigureFailed = "TouchEngine: failed to configure the .tox file.";
const char* const statusGraphicsFailed = "TouchEngine: failed to create the graphics context.";

// One table input and two float inputs in the operator domain.
const char* const standardComponent = R"({ "groups": [ { "identifier": "in", "links": [
    { "identifier": "in/meta", "type": 9, "domain": 3 },
    { "identifier": "in/positions", "type": 8, "domain": 3 },
    { "identifier": "in/beats", "type": 8, "domain": 3 } ] } ] })";

class TouchEngineBridge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("zv-touchengine-test-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory());
        controller =
            std::make_unique<TouchEngineController> (engine.api(), engine.backendFactory());
    }

    void TearDown() override
    {
        controller.reset();
        EXPECT_EQ (engine.liveObjects(), 0) << "every object obtained from the engine is released";
        EXPECT_EQ (engine.misuses(), std::vector<std::string>());
        folder.deleteRecursively();
    }

    juce::String writeComponent (const juce::String& json)
    {
        auto file = folder.getNonexistentChildFile ("component", ".tox");
        file.replaceWithText (json);
        return file.getFullPathName();
    }

    /** Switches the bridge on with `path` and waits for the status to leave empty. */
    juce::String load (const juce::String& path)
    {
        controller->setToxFile (path);
        controller->setEnabled (true);
        waitUntil ([&] { return controller->getStatus().isNotEmpty(); });
        return controller->getStatus();
    }

    /** Pushes until the push starts a frame (the previous one may still be in flight). */
    bool tick (const Decks& decks)
    {
        const auto before = engine.frameStarts().size();
        return waitUntil (
            [&]
            {
                controller->pushDecks (decks);
                return engine.frameStarts().size() > before;
            });
    }

    SimulatedTouchEngine engine;
    juce::File folder;
    std::unique_ptr<TouchEngineController> controller;
};
} // namespace

//==============================================================================
TEST (TouchEngineUnavailable, SwitchingOnExplainsWhyNothingHappens)
{
    TouchEngineController controller; // this platform's engine: none on Linux

    controller.setToxFile ("/nonexistent/show.tox");
    EXPECT_EQ (controller.getStatus(), "") << "nothing to say while the bridge is off";

    controller.setEnabled (true);
    const auto status = controller.getStatus();
    EXPECT_EQ (status, "TouchEngine is not available on this platform.");
    for (auto* alarming : { "error", "failed", "warning" })
        EXPECT_FALSE (status.containsIgnoreCase (alarming)) << "shown in the calm colour";

    controller.pushDecks (makeDecks());
    controller.setEnabled (false);
    EXPECT_EQ (controller.getStatus(), status);
}

TEST_F (TouchEngineBridge, ComponentWithoutOperatorInputsRunsFramesAndReceivesNothing)
{
    engine.setHoldFrames (true);
    const auto path = writeComponent (R"({ "groups": [ { "identifier": "in", "links": [
        { "identifier": "in/param_table", "type": 9, "domain": 2 },
        { "identifier": "in/param_floats", "type": 8, "domain": 2 },
        { "identifier": "in/other", "type": 5, "domain": 3 } ] } ] })");

    EXPECT_EQ (load (path), statusLoaded);

    auto decks = makeDecks();
    decks[0].title = "Track";
    for (int i = 0; i < 5; ++i)
        controller->pushDecks (decks);

    ASSERT_EQ (engine.frameStarts().size(), 1u) << "one frame in flight at most";

    for (int64_t k = 1; k <= 3; ++k)
    {
        ASSERT_TRUE (engine.finishFrame (0));
        ASSERT_TRUE (tick (decks));
        controller->pushDecks (decks);
    }

    const auto frames = engine.frameStarts();
    ASSERT_EQ (frames.size(), 4u);
    for (size_t k = 0; k < frames.size(); ++k)
    {
        EXPECT_EQ (frames[k].timeValue, (int64_t) k);
        EXPECT_EQ (frames[k].timeScale, 60);
        EXPECT_FALSE (frames[k].discontinuity);
    }

    EXPECT_TRUE (engine.tableWrites().empty());
    EXPECT_TRUE (engine.floatWrites().empty());

    const auto calls = engine.calls();
    for (auto* expected :
         { "create 1", "configure 1", "frameRate 60/1 1", "load 1", "associate 1", "resume 1" })
        EXPECT_NE (std::find (calls.begin(), calls.end(), expected), calls.end()) << expected;
}

TEST_F (TouchEngineBridge, PositionsGoToFirstFloatInputAndBeatsToSecond)
{
    // Failing queries are skipped: the broken group and the link without info do not count.
    const auto path = writeComponent (R"({ "groups": [
        { "identifier": "broken", "failChildren": true },
        { "identifier": "a", "links": [
            { "identifier": "a/noinfo", "type": 8, "domain": 3, "failInfo": true },
            { "identifier": "a/param", "type": 8, "domain": 2 },
            { "identifier": "a/first", "type": 8, "domain": 3 },
            { "identifier": "a/meta", "type": 9, "domain": 3 } ] },
        { "identifier": "b", "links": [
            { "identifier": "b/second", "type": 8, "domain": 3 },
            { "identifier": "b/third", "type": 8, "domain": 3 },
            { "identifier": "b/meta2", "type": 9, "domain": 3 } ] } ] })");

    ASSERT_EQ (load (path), statusLoaded);

    auto decks = makeDecks();
    decks[2].title = "Only deck 3";
    ASSERT_TRUE (tick (decks));

    const auto floats = engine.floatWrites();
    ASSERT_EQ (floats.size(), 2u);

    EXPECT_EQ (floats[0].link, "a/first");
    EXPECT_EQ (floats[0].values, (std::vector<float> { 0.125f, 0.25f, 0.375f, 0.5f }));
    EXPECT_EQ (floats[1].link, "b/second");
    EXPECT_EQ (floats[1].values, (std::vector<float> { 1.0f, 2.0f, 3.0f, 4.0f }));

    for (const auto& write : floats)
    {
        EXPECT_EQ (write.channelNames,
                   (std::vector<std::string> { "deck1", "deck2", "deck3", "deck4" }));
        EXPECT_EQ (write.rate, -1.0);
        EXPECT_EQ (write.capacity, 1u);
    }

    const auto tables = engine.tableWrites();
    ASSERT_EQ (tables.size(), 1u);
    EXPECT_EQ (tables[0].link, "a/meta");
}

TEST_F (TouchEngineBridge, TableIsSentWhenATitleChangesAndAgainAfterReload)
{
    const auto path = writeComponent (standardComponent);
    ASSERT_EQ (load (path), statusLoaded);

    auto decks = makeDecks();
    ASSERT_TRUE (tick (decks));
    EXPECT_TRUE (engine.tableWrites().empty()) << "no title yet: nothing changed";

    decks[1].title = juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x98\x95");
    decks[1].artist = "Artist B";
    decks[1].album = "Album B";
    decks[1].bpm = 128.0;
    decks[3].bpm = 99.999;
    ASSERT_TRUE (tick (decks));

    const std::vector<std::vector<std::string>> expected {
        { "Title", "", "Caf\xc3\xa9 \xe2\x98\x95", "", "" },
        { "Artist", "", "Artist B", "", "" },
        { "Album", "", "Album B", "", "" },
        { "BPM", "0.00", "128.00", "0.00", "100.00" },
    };
    ASSERT_EQ (engine.tableWrites().size(), 1u);
    EXPECT_EQ (engine.tableWrites()[0].link, "in/meta");
    EXPECT_EQ (engine.tableWrites()[0].cells, expected);

    // Tempo, artist and album alone do not resend the table; the float inputs go every tick.
    decks[1].bpm = 126.5;
    decks[1].artist = "Other artist";
    decks[0].album = "Other album";
    ASSERT_TRUE (tick (decks));
    ASSERT_TRUE (tick (decks));
    EXPECT_EQ (engine.tableWrites().size(), 1u);
    EXPECT_EQ (engine.floatWrites().size(), 8u);

    decks[3].title = "Deck four";
    ASSERT_TRUE (tick (decks));
    ASSERT_EQ (engine.tableWrites().size(), 2u);
    const auto cells = engine.tableWrites()[1].cells;
    EXPECT_EQ (cells[0], (std::vector<std::string> { "Title", "", "Caf\xc3\xa9 \xe2\x98\x95", "",
                                                     "Deck four" }));
    EXPECT_EQ (cells[1][2], "Other artist");
    EXPECT_EQ (cells[2][1], "Other album");
    EXPECT_EQ (cells[3], (std::vector<std::string> { "BPM", "0.00", "126.50", "0.00", "100.00" }));

    // After a reload the stored titles are gone: the same titles are sent again at once.
    controller->setEnabled (false);
    ASSERT_EQ (load (path), statusLoaded);
    ASSERT_TRUE (tick (decks));
    ASSERT_EQ (engine.tableWrites().size(), 3u);
    EXPECT_EQ (engine.tableWrites()[2].instance, 2);

    // ... and with no titles at all, not until one appears.
    const auto otherPath = writeComponent (standardComponent);
    controller->setToxFile (otherPath);
    ASSERT_TRUE (waitUntil (
        [&] { return engine.instancesCreated() == 3 && controller->getStatus() == statusLoaded; }));
    Decks empty = makeDecks();
    ASSERT_TRUE (tick (empty));
    EXPECT_EQ (engine.tableWrites().size(), 3u);
    empty[0].title = "First";
    ASSERT_TRUE (tick (empty));
    ASSERT_EQ (engine.tableWrites().size(), 4u);
    EXPECT_EQ (engine.tableWrites()[3].instance, 3);

    // Frame times count every start since the controller was made, across reloads.
    const auto frames = engine.frameStarts();
    for (size_t k = 0; k < frames.size(); ++k)
        EXPECT_EQ (frames[k].timeValue, (int64_t) k);
}

//==============================================================================
TEST_F (TouchEngineBridge, LoadReportsCapturedErrorsOrLoaded)
{
    struct Case
    {
        const char* errors;
        const char* loadResult;
        const char* status;
    };

    const Case cases[] = {
        { "[]", "0", statusLoaded },
        { R"([ { "severity": 0, "description": "Just so you know", "location": "/p" } ])", "0",
          statusLoaded },
        { R"([ { "severity": 2, "description": "Bad input", "location": "/project1/text1" } ])",
          "0", "Error: Bad input (/project1/text1)" },
        { R"([ { "severity": 1, "description": "Careful", "location": "" } ])", "25",
          "Warning: Careful" },
        { R"([ { "severity": 0, "description": "quiet" },
               { "severity": 1, "description": "  Padded  " },
               { "severity": 2, "location": "/x" },
               { "severity": 0, "description": "quiet again" },
               { "severity": 7, "description": "Odd" } ])",
          "25", "Warning:   Padded  \nError:  (/x)\nWarning: Odd" },
    };

    for (const auto& c : cases)
    {
        const auto json = juce::String (R"({ "loadResult": )") + c.loadResult + R"(, "errors": )"
                          + c.errors + " }";
        EXPECT_EQ (load (writeComponent (json)), c.status) << json;
        controller->setEnabled (false);
    }
}

TEST_F (TouchEngineBridge, Result25CapturesOnAnyEventAndSilentEntriesChangeNothing)
{
    ASSERT_EQ (load (writeComponent (standardComponent)), statusLoaded);

    constexpr zvte::TEEvent someOtherEvent = 7;
    const auto queriesBefore = engine.errorQueries().size();

    engine.setErrors ({ { 2, "Should not be read", nullptr } });
    ASSERT_TRUE (engine.injectEvent (someOtherEvent, 0));
    ASSERT_TRUE (waitUntil ([&] { return engine.eventsDelivered() >= 2; }));

    engine.setErrors ({ { 0, "Only a message", "/p" } });
    ASSERT_TRUE (engine.injectEvent (someOtherEvent, 25));
    ASSERT_TRUE (waitUntil ([&] { return engine.errorQueries().size() == queriesBefore + 1; }));
    EXPECT_EQ (controller->getStatus(), statusLoaded) << "severity 0 alone leaves the status";

    engine.setErrors ({ { 2, "Cook failed", "/project1/glsl1" } });
    ASSERT_TRUE (engine.injectEvent (someOtherEvent, 25));
    ASSERT_TRUE (waitUntil (
        [&] { return controller->getStatus() == "Error: Cook failed (/project1/glsl1)"; }));

    engine.setErrors ({ { 1, "Slow", nullptr } });
    ASSERT_TRUE (engine.injectEvent (zvte::TEEventInstanceDidUnload, 25));
    ASSERT_TRUE (waitUntil ([&] { return controller->getStatus() == "Warning: Slow"; }));
}

TEST_F (TouchEngineBridge, FailingFramesCaptureErrorsAtMostOncePer1001Ms)
{
    ASSERT_EQ (load (writeComponent (standardComponent)), statusLoaded);
    const auto queriesAtLoad = engine.errorQueries().size();

    engine.setErrors ({ { 2, "Frame failed", nullptr } });
    engine.setFrameResult (zvte::TEResultFailed);

    const auto decks = makeDecks();
    ASSERT_TRUE (waitUntil (
        [&]
        {
            controller->pushDecks (decks);
            return engine.errorQueries().size() >= queriesAtLoad + 3;
        }));

    EXPECT_EQ (controller->getStatus(), "Error: Frame failed");

    // The engine stamps a query when it arrives, up to a millisecond after the controller read
    // the counter to decide on it: allow that millisecond.
    const auto queries = engine.errorQueries();
    for (size_t i = queriesAtLoad + 1; i < queries.size(); ++i)
        EXPECT_GE (queries[i] - queries[i - 1], 1000u);

    EXPECT_GT (engine.frameStarts().size(), queries.size() - queriesAtLoad)
        << "frames keep running between captures";
}

//==============================================================================
TEST_F (TouchEngineBridge, RejectedFileIsRetriedAtTheNextReconcile)
{
    for (const auto& path : { writeComponent (R"({ "failConfigure": true })"),
                              folder.getChildFile ("missing.tox").getFullPathName() })
    {
        const auto created = engine.instancesCreated();
        EXPECT_EQ (load (path), statusConfigureFailed);
        controller->pushDecks (makeDecks());

        controller->setEnabled (true); // any application of settings
        EXPECT_EQ (engine.instancesCreated(), created + 2);
        EXPECT_EQ (engine.liveInstances(), 1);
        EXPECT_EQ (controller->getStatus(), statusConfigureFailed);
        controller->setEnabled (false);
    }

    const auto calls = engine.calls();
    EXPECT_EQ (std::count_if (calls.begin(), calls.end(),
                              [] (auto& c) { return c.rfind ("load", 0) == 0; }),
               0);
    EXPECT_TRUE (engine.frameStarts().empty());

    // A load that does not start says nothing and is retried the same way.
    controller->setToxFile (writeComponent (R"({ "failLoad": true })"));
    controller->setEnabled (true);
    controller->setEnabled (true);
    EXPECT_EQ (engine.instancesCreated(), 6);
    EXPECT_EQ (controller->getStatus(), "");
}

TEST_F (TouchEngineBridge, GraphicsFailureIsNotRetriedWithTheSameFile)
{
    const auto path = writeComponent (R"({ "failAssociate": true })");
    EXPECT_EQ (load (path), statusGraphicsFailed);

    controller->setToxFile (path);
    controller->setEnabled (true);
    EXPECT_EQ (engine.instancesCreated(), 1);
    controller->pushDecks (makeDecks());
    EXPECT_TRUE (engine.frameStarts().empty());

    // Off and on again retries; the instance never loaded, so it is released without unloading.
    controller->setEnabled (false);
    controller->setEnabled (true);
    EXPECT_EQ (engine.instancesCreated(), 2);
    const auto calls = engine.calls();
    EXPECT_EQ (std::find (calls.begin(), calls.end(), "suspend 1"), calls.end());
    EXPECT_EQ (std::find (calls.begin(), calls.end(), "unload 1"), calls.end());
    EXPECT_NE (std::find (calls.begin(), calls.end(), "release 1"), calls.end());

    ASSERT_TRUE (waitUntil ([&] { return controller->getStatus() == statusGraphicsFailed; }));
    controller->setToxFile (writeComponent (standardComponent));
    EXPECT_EQ (engine.instancesCreated(), 3);
    ASSERT_TRUE (waitUntil ([&] { return controller->getStatus() == statusLoaded; }));
}

TEST_F (TouchEngineBridge, DisablingSuspendsAndUnloadsButKeepsTheStatus)
{
    engine.setErrors ({ { 1, "Kept after unload", nullptr } });
    ASSERT_EQ (load (writeComponent (standardComponent)), "Warning: Kept after unload");
    ASSERT_TRUE (tick (makeDecks()));

    controller->setEnabled (false);

    auto calls = engine.calls();
    const auto at = [&] (const char* call)
    { return std::find (calls.begin(), calls.end(), call) - calls.begin(); };
    ASSERT_LT (at ("release 1"), (long) calls.size());
    EXPECT_LT (at ("suspend 1"), at ("unload 1"));
    EXPECT_LT (at ("unload 1"), at ("release 1"));
    EXPECT_EQ (engine.liveInstances(), 0);
    EXPECT_EQ (controller->getStatus(), "Warning: Kept after unload");

    const auto frames = engine.frameStarts().size();
    controller->pushDecks (makeDecks());
    EXPECT_EQ (engine.frameStarts().size(), frames);

    // An empty path unloads as well.
    controller->setEnabled (true);
    ASSERT_TRUE (waitUntil ([&] { return engine.liveInstances() == 1; }));
    controller->setToxFile ({});
    EXPECT_EQ (engine.liveInstances(), 0);
}

TEST_F (TouchEngineBridge, FailedFrameStartLeavesNoFrameInFlight)
{
    ASSERT_EQ (load (writeComponent (R"({ "failFrameStart": true,
        "groups": [ { "identifier": "in", "links": [ { "identifier": "in/positions", "type": 8, "domain": 3 } ] } ] })")),
               statusLoaded);

    const auto decks = makeDecks();
    for (int i = 0; i < 3; ++i)
        controller->pushDecks (decks);

    engine.setFrameStartFails (false);
    controller->pushDecks (decks);

    const auto frames = engine.frameStarts();
    ASSERT_EQ (frames.size(), 4u) << "every tick tries again";
    for (size_t k = 0; k < frames.size(); ++k)
    {
        EXPECT_EQ (frames[k].timeValue, (int64_t) k) << "the time advances even when a start fails";
        EXPECT_EQ (frames[k].accepted, k == 3);
    }
    EXPECT_EQ (engine.floatWrites().size(), 4u);
}

//==============================================================================
// Run under ThreadSanitizer by the touchengine_tsan test: the controller goes away while the
// engine thread keeps delivering loads, unloads, finished frames and error results, some of
// them in the middle of a slow callback.
TEST_F (TouchEngineBridge, DestructionWhileEventsArriveIsClean)
{
    engine.setErrors ({ { 2, "Busy", "/project1" } });
    engine.setErrorsDelayMs (1);
    engine.setFrameResult (25);

    for (int round = 0; round < 12; ++round)
    {
        controller =
            std::make_unique<TouchEngineController> (engine.api(), engine.backendFactory());
        controller->setToxFile (writeComponent (standardComponent));
        controller->setEnabled (true);

        std::atomic<bool> stop { false };
        std::thread injector (
            [&]
            {
                const zvte::TEEvent events[] = { zvte::TEEventInstanceDidLoad, 7,
                                                 zvte::TEEventInstanceDidUnload, 7 };
                for (int i = 0; ! stop; ++i)
                {
                    engine.injectEvent (events[i % 4], i % 2 == 0 ? 25 : 0);
                    std::this_thread::sleep_for (std::chrono::microseconds (300));
                }
            });

        auto decks = makeDecks();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds (30 + 10 * round);
        for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i)
        {
            decks[(size_t) (i % 4)].title = juce::String (i / 8);
            controller->pushDecks (decks);
            juce::ignoreUnused (controller->getStatus());
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }

        controller.reset();
        EXPECT_EQ (engine.liveInstances(), 0);

        stop = true;
        injector.join();
    }

    EXPECT_GT (engine.eventsDelivered(), 100);
}
