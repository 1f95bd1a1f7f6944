// The 14 ms update tick of a real MainComponent, fed through the shared deck records written
// from another thread (as the receiver does): track changes, label updates, the metronome deck
// and the beat counter rule. Needs a display; the audio device may be absent.

#include "TestEnvironment.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/PixelProbe.h"
#include "tests/support/RepaintCounter.h"

#include "feed/MonotonicClock.h"
#include "log/Troubles.h"
#include "main/MainComponent.h"
#include "main/SettingsFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using zvtest::attachRepaintCounter;
using zvtest::RepaintCounter;

namespace
{
class UpdateTick : public testing::Test
{
protected:
    void SetUp() override
    {
        zvtest::clearTemporaryHome();

        // The receiver listens on a free port so that no other test's traffic reaches it, and
        // nothing is published or announced.
        Settings s;
        s.port = (juce::uint16) zvtest::freeUdpPort();
        s.syphonSpoutEnabled = false;
        s.sendOSC = false;
        ASSERT_TRUE (saveSettings (s, nullptr));

        main = std::make_unique<MainComponent>();

        // The first tick replaces the placeholders with the (empty) texts of the records.
        ASSERT_TRUE (
            zvtest::pumpUntil ([this] { return deck (3).titleLabel.getText().isEmpty(); }, 20000));
    }

    void TearDown() override { main.reset(); }

    MinideckComponent& deck (int index) { return main->getMinideck (index); }

    /** Writes like the receiver: from another thread, one whole record at a time. */
    void writeMeta (int index, std::string title, std::string artist = {}, std::string album = {})
    {
        Meta m;
        m.deck = index + 1;
        m.title = std::move (title);
        m.artist = std::move (artist);
        m.album = std::move (album);
        std::thread writer ([&] { main->getMetaRecords().write (index, m); });
        writer.join();
    }

    void writeBeat (int index, int beat)
    {
        std::thread writer (
            [&]
            {
                auto d = main->getDeckRecords().read (index);
                d.deck = index + 1;
                d.beat = beat;
                main->getDeckRecords().write (index, d);
            });
        writer.join();
    }

    /** The main component in a window of its own at the top left of the display, as the
        program shows it. */
    std::unique_ptr<juce::DocumentWindow> showInWindow()
    {
        auto window =
            std::make_unique<juce::DocumentWindow> ("Zorvane Viewer Lite", juce::Colours::black,
                                                    juce::DocumentWindow::allButtons, true);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (main.get(), true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
        return window;
    }

    std::unique_ptr<MainComponent> main;
};

constexpr int waitMs = 15000;

/** Stamps deck `index`'s record as the receiver does when a deck-state datagram arrives. */
void stampDeck (MainComponent& main, int index, int64_t arrivalMicros)
{
    std::thread writer (
        [&]
        {
            auto d = main.getDeckRecords().read (index);
            d.deck = index + 1;
            d.arrivalMicros = arrivalMicros;
            main.getDeckRecords().write (index, d);
        });
    writer.join();
}
} // namespace

TEST_F (UpdateTick, EveryTitleChangeIsRecordedAndShown)
{
    // A -> B -> A is three changes; a change of letter case is one more; so is unloading.
    const char* const titles[] = { "Alpha", "Beta", "Alpha", "alpha", "Caf\xc3\xa9 del Mar", "" };

    int step = 0;
    for (const auto* title : titles)
    {
        SCOPED_TRACE (testing::Message() << "title '" << title << "'");
        const auto expected = juce::String::fromUTF8 (title);
        const auto artist = "Artist " + std::to_string (++step);
        writeMeta (1, title, artist, "Album");

        ASSERT_TRUE (
            zvtest::pumpUntil ([&] { return main->getLastTitle (1) == expected; }, waitMs));
        EXPECT_EQ (deck (1).titleLabel.getText(), expected);
        EXPECT_EQ (deck (1).artistLabel.getText(), juce::String (artist));
        EXPECT_EQ (deck (1).albumLabel.getText(), "Album");
    }

    for (const int other : { 0, 2, 3 })
    {
        EXPECT_TRUE (main->getLastTitle (other).isEmpty());
        EXPECT_TRUE (deck (other).titleLabel.getText().isEmpty());
    }
}

TEST_F (UpdateTick, WithoutFeedNothingChangesAfterTheFirstTick)
{
    std::vector<RepaintCounter*> counters;
    for (int i = 0; i < 4; ++i)
        for (juce::Component* c :
             { (juce::Component*) &deck (i).titleLabel, (juce::Component*) &deck (i).artistLabel,
               (juce::Component*) &deck (i).albumLabel, (juce::Component*) &deck (i).beatCounter,
               (juce::Component*) &deck (i) })
            counters.push_back (&attachRepaintCounter (*c));

    zvtest::pumpFor (500); // some 35 ticks

    for (const auto* counter : counters)
        EXPECT_EQ (counter->count, 0);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (main->getLastTitle (i).isEmpty());
        EXPECT_TRUE (deck (i).titleLabel.getText().isEmpty());
        EXPECT_TRUE (deck (i).artistLabel.getText().isEmpty());
        EXPECT_TRUE (deck (i).albumLabel.getText().isEmpty());
        EXPECT_EQ (deck (i).beatCounter.beat, 0);
        EXPECT_FALSE (deck (i).metronomeSelected);
    }
    EXPECT_EQ (main->getBeatToPlay(), 0);
}

TEST_F (UpdateTick, LiveDeckIsMarkedAndDrivesTheBeat)
{
    for (int i = 0; i < 4; ++i)
        writeBeat (i, i + 1);
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return deck (3).beatCounter.beat == 4; }, waitMs));
    EXPECT_EQ (main->getBeatToPlay(), 0); // no deck selected: nothing handed over

    std::vector<RepaintCounter*> repaints;
    for (int i = 0; i < 4; ++i)
        repaints.push_back (&attachRepaintCounter (deck (i)));

    deck (2).liveButton.triggerClick();
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return deck (2).metronomeSelected; }, waitMs));
    EXPECT_EQ (main->getMetronomeDeck(), 3);
    for (const int other : { 0, 1, 3 })
        EXPECT_FALSE (deck (other).metronomeSelected);
    for (const auto* r : repaints)
        EXPECT_GE (r->count, 1);
    EXPECT_EQ (main->getBeatToPlay(), 3);

    // From then on the hand-over follows deck 3 at every tick, and only deck 3.
    for (const int beat : { 4, 1, -1, 7, 2 })
    {
        writeBeat (2, beat);
        ASSERT_TRUE (zvtest::pumpUntil ([&] { return main->getBeatToPlay() == beat; }, waitMs))
            << "beat " << beat;
    }
    writeBeat (0, 3);
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return deck (0).beatCounter.beat == 3; }, waitMs));
    EXPECT_EQ (main->getBeatToPlay(), 2);

    // Another Live button moves the mark.
    deck (0).liveButton.triggerClick();
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return deck (0).metronomeSelected; }, waitMs));
    EXPECT_FALSE (deck (2).metronomeSelected);
    EXPECT_TRUE (zvtest::pumpUntil ([&] { return main->getBeatToPlay() == 3; }, waitMs));
}

TEST_F (UpdateTick, BeatCounterStoresBeatsBelowFiveAndRepaintsOnlyThem)
{
    auto& counter = deck (0).beatCounter;
    auto& repaints = attachRepaintCounter (counter);

    struct Step
    {
        int beat;
        int shown;
        bool repainted;
    };
    const Step steps[] = {
        { 3, 3, true },   { 7, 0, false }, // out of range: cleared without a repaint
        { 0, 0, false },                   // equal to the stored value: nothing
        { -1, -1, true },                  // below 5: stored and repainted as it is
        { 5, 0, false },  { 4, 4, true },  { 4, 4, false },
    };
    int marker = 1;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (testing::Message() << "beat " << s.beat);
        repaints.count = 0;
        writeBeat (0, s.beat);
        // A marker on deck 2, written after deck 1's beat, tells when a tick has read both.
        marker = 3 - marker;
        writeBeat (1, marker);
        ASSERT_TRUE (
            zvtest::pumpUntil ([&] { return deck (1).beatCounter.beat == marker; }, waitMs));
        zvtest::pumpFor (50);
        EXPECT_EQ (counter.beat, s.shown);
        EXPECT_EQ (repaints.count > 0, s.repainted);
    }
}

//==============================================================================
namespace
{
juce::uint32 argbAt (const juce::Image& image, juce::Point<int> p)
{
    return image.getPixelAt (p.x, p.y).getARGB();
}

// Saves the X screen (the real window as the display shows it) when ZV_SCREENSHOT names a PNG
// file, for looking at the main window by eye. The message loop keeps running meanwhile.
void saveScreenIfAsked()
{
    const auto* path = std::getenv ("ZV_SCREENSHOT");
    if (path == nullptr)
        return;

    juce::ChildProcess import;
    ASSERT_TRUE (import.start (juce::StringArray { "import", "-window", "root", path }));
    zvtest::pumpUntil ([&] { return ! import.isRunning(); }, 30000);
}

// Without a window manager the X server has no WM_STATE atom unless someone created it, and
// JUCE reads that property of every window it shows. A JUCE application ignores the X error this
// gives, but in a test binary Xlib's default handler ends the whole process. zv_start_xvfb
// creates the atom; refuse to show a window on a display where it is missing.
bool displayHasWindowStateAtom()
{
    juce::ChildProcess xlsatoms;
    if (! xlsatoms.start (juce::StringArray { "xlsatoms", "-name", "WM_STATE" }))
        return false;
    return xlsatoms.readAllProcessOutput().contains ("WM_STATE");
}
} // namespace

TEST_F (UpdateTick, MainWindowShowsDecksBeatsAndHeaderButtons)
{
    if (! displayHasWindowStateAtom())
        GTEST_FAIL() << "the display lacks the WM_STATE atom: start it with scripts/common.sh's "
                        "zv_start_xvfb";

    const auto window = showInWindow();

    const char* const titles[] = { "Midnight Drive", "Caf\xc3\xa9 del Mar", "Gravity Well",
                                   "Northern Lights" };
    const char* const artists[] = { "Lumen Park", "Sol Avenue", "Kira Vex", "The Polar Set" };
    for (int i = 0; i < 4; ++i)
    {
        writeMeta (i, titles[i], artists[i], "Album " + std::to_string (i + 1));
        writeBeat (i, i + 1);
    }
    deck (1).liveButton.triggerClick();
    ASSERT_TRUE (zvtest::pumpUntil (
        [&]
        {
            return deck (1).metronomeSelected && deck (3).beatCounter.beat == 4
                   && deck (3).artistLabel.getText() == artists[3];
        },
        waitMs));
    zvtest::pumpFor (200);
    saveScreenIfAsked();

    const auto image = main->createComponentSnapshot (main->getLocalBounds(), true, 1.0f);
    EXPECT_EQ (zvtest::hex (argbAt (image, { 600, 4 })), "ff1e1e1e"); // header band, above its line
    EXPECT_EQ (zvtest::hex (argbAt (image, { 24, 12 })), "ff1f1f1f"); // "-" at (20, 8)
    EXPECT_EQ (zvtest::hex (argbAt (image, { 72, 12 })), "ff1f1f1f"); // "+" at (68, 8)
    EXPECT_EQ (zvtest::hex (argbAt (image, { 1140, 28 })), "ff646464"); // cog button's border
    EXPECT_EQ (zvtest::hex (argbAt (image, { 1144, 12 })), "ff1f1f1f");

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (testing::Message() << "deck " << i + 1);
        const juce::Point<int> origin (780, 86 + i * 201); // minideck n, 400 x 181
        EXPECT_EQ (deck (i).getBounds(), juce::Rectangle<int> (origin.x, origin.y, 400, 181));
        EXPECT_EQ (zvtest::hex (argbAt (image, origin + juce::Point<int> (395, 178))),
                   i == 1 ? "ff3c5f3c" : "ff323232");

        // Beat n lights box n of the counter at (100, 15) inside the panel.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (zvtest::hex (
                           argbAt (image, origin + juce::Point<int> (100 + 59 * k + 18, 20))),
                       k == i ? "ffff465d" : "ff969696")
                << "box " << k + 1;

        const auto textPixels = [&] (juce::Label& label)
        {
            return zvtest::countPixels (image, label.getBounds() + origin,
                                        [] (juce::Colour p) { return p.getBrightness() > 0.5f; });
        };
        EXPECT_GT (textPixels (deck (i).titleLabel), 30);
        EXPECT_GT (textPixels (deck (i).artistLabel), 30);
        EXPECT_GT (textPixels (deck (i).nameLabel), 30);
    }

    window->setContentNonOwned (nullptr, false);
}

// When the tick starts the receiver again: a restart owed by reload() as soon as the old thread
// has stopped; a thread that ended without being asked within a second, at most once a second.
TEST (ReceiverWatch, RestartsAPendingOrEndedReceiverAtMostOnceASecond)
{
    struct Step
    {
        juce::uint32 nowMs;
        bool running, pending, restart;
    };
    const juce::uint32 t0 = 0xfffffe00u; // across the counter's wrap
    const Step steps[] = {
        { t0 + 14, true, false, false },   // running: nothing to do
        { t0 + 28, true, true, false },    // reload could not stop it: still running, wait
        { t0 + 42, false, true, true },    // it stopped: start it at once (restart pending)
        { t0 + 56, true, false, false },   // (started at t0 + 42)
        { t0 + 300, false, false, false }, // ended by itself 258 ms after its start: not yet
        { t0 + 1041, false, false, false },
        { t0 + 1042, false, false, true }, // a second after the last start: start it
        { t0 + 5000, false, false, true }, // (started at t0 + 1042) ended much later: at once
    };

    ReceiverWatch watch;
    watch.started (t0);
    for (const auto& step : steps)
    {
        EXPECT_EQ (watch.shouldRestart (step.running, step.pending, step.nowMs), step.restart)
            << "at t0 + " << (juce::uint32) (step.nowMs - t0);
        if (step.restart)
            watch.started (step.nowMs);
    }
}

// The real tick: a receiver thread that ends without the main component asking is running again
// within about a second.
TEST_F (UpdateTick, AReceiverThatEndedIsStartedAgain)
{
    ASSERT_TRUE (main->getSocketThread().isThreadRunning());
    auto& receiver = const_cast<SocketThread&> (main->getSocketThread());
    receiver.signalThreadShouldExit(); // ends its loop as an escaped exception would
    ASSERT_TRUE (receiver.waitForThreadToExit (2000));
    EXPECT_FALSE (receiver.isThreadRunning());

    EXPECT_TRUE (zvtest::pumpUntil ([&] { return receiver.isThreadRunning(); }, 3000));
}

// The header's line and the views' "no signal" marks follow the real receiver's counters and
// the decks' arrival stamps.
TEST_F (UpdateTick, FeedHealthLineAndNoSignalMarks)
{
    const int port = (int) main->getSettings().port;
    const auto where = "127.0.0.1:" + juce::String (port);
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    auto& label = main->feedStatusLabel;
    auto isTrouble = [&]
    { return label.findColour (juce::Label::textColourId).getARGB() == 0xffe65a5a; };

    ASSERT_TRUE (zvtest::pumpUntil (
        [&]
        { return label.getText() == "Listening on " + where + dot + "0 decks" + dot + "0 msg/s"; },
        waitMs))
        << label.getText();
    EXPECT_FALSE (isTrouble());
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (120, 0, 1140 - 12 - 120, 56));

    // Deck 1 on beat 2, deck 2 on beat 3: their counters light those boxes (37 wide, every
    // 59 pixels) until the deck falls silent, and dim with it.
    writeBeat (0, 2);
    writeBeat (1, 3);
    auto counterBox = [&] (int index, int box)
    {
        auto& counter = deck (index).beatCounter;
        const auto image = counter.createComponentSnapshot (counter.getLocalBounds(), true, 1.0f);
        return zvtest::hex (zvtest::argbAt (image, box * 59 + 18, image.getHeight() / 2));
    };
    const auto lit = zvtest::hex (BeatCounterComponent::litColour);
    const auto dimLit = zvtest::hex (
        BeatCounterComponent::dimmedColour (BeatCounterComponent::litColour).getARGB());
    const auto dimUnlit = zvtest::hex (
        BeatCounterComponent::dimmedColour (BeatCounterComponent::unlitColour).getARGB());

    // Two decks send their state; any datagram counts for the rate.
    juce::DatagramSocket sender;
    const juce::uint8 junk[] = { 42 };
    for (int i = 0; i < 75; ++i)
    {
        sender.write ("127.0.0.1", port, junk, 1);
        if (i % 5 == 0)
        {
            // One stamp for both, so that both fall silent in the same tick.
            const auto now = feed::monotonicMicros();
            stampDeck (*main, 0, now);
            stampDeck (*main, 1, now);
        }
        zvtest::pumpFor (20);
    }
    ASSERT_TRUE (zvtest::pumpUntil (
        [&]
        {
            return label.getText().startsWith ("Listening on " + where + dot + "2 decks" + dot)
                   && ! label.getText().endsWith (dot + "0 msg/s");
        },
        waitMs))
        << label.getText();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (main->getWaveformView (i).noSignal.load()) << i;
    EXPECT_EQ (counterBox (0, 1), lit);
    EXPECT_EQ (counterBox (1, 2), lit);

    // Silence: after 3 s the two decks that sent are marked, the two that never did are not,
    // and the line turns to trouble.
    ASSERT_TRUE (
        zvtest::pumpUntil ([&] { return main->getWaveformView (0).noSignal.load(); }, waitMs));
    EXPECT_TRUE (main->getWaveformView (1).noSignal.load());
    EXPECT_FALSE (main->getWaveformView (2).noSignal.load());
    EXPECT_FALSE (main->getWaveformView (3).noSignal.load());
    EXPECT_EQ (counterBox (0, 1), dimLit);
    EXPECT_EQ (counterBox (0, 0), dimUnlit);
    EXPECT_EQ (counterBox (1, 2), dimLit);
    EXPECT_EQ (counterBox (2, 0), zvtest::hex (BeatCounterComponent::unlitColour)); // never sent
    ASSERT_TRUE (
        zvtest::pumpUntil ([&] { return label.getText() == "No feed on " + where + " for 3 s"; },
                           waitMs))
        << label.getText();
    EXPECT_TRUE (isTrouble());

    // Deck 1 speaks again: its mark goes, the line is calm again.
    sender.write ("127.0.0.1", port, junk, 1);
    stampDeck (*main, 0, feed::monotonicMicros());
    ASSERT_TRUE (
        zvtest::pumpUntil ([&]
                           { return ! main->getWaveformView (0).noSignal.load() && ! isTrouble(); },
                           waitMs));
    EXPECT_TRUE (main->getWaveformView (1).noSignal.load());
    EXPECT_EQ (counterBox (0, 1), lit);
    EXPECT_EQ (counterBox (1, 2), dimLit);
    EXPECT_TRUE (label.getText().startsWith ("Listening on " + where + dot + "1 deck" + dot))
        << label.getText();
}

TEST_F (UpdateTick, FeedHealthLineSaysWhyItCannotListenAndRepaintsOnlyOnChange)
{
    struct Case
    {
        const char* address;
        bool portZero;
        const char* reason;
    };
    const Case cases[] = {
        { "192.0.2.1", false, "Cannot assign requested address" }, // not on this machine
        // Port 0 would listen on a port the system picks, which no sender can know.
        { "127.0.0.1", true, "choose a port from 1 to 65535" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        auto s = main->getSettings();
        s.ipAddress = c.address;
        if (c.portZero)
            s.port = 0;
        main->applySettings (s);

        auto& label = main->feedStatusLabel;
        const auto expected = "Cannot listen on " + juce::String (c.address) + ":"
                              + juce::String ((int) s.port) + ": " + c.reason;
        ASSERT_TRUE (zvtest::pumpUntil ([&] { return label.getText() == expected; }, waitMs))
            << label.getText();
        EXPECT_EQ (label.findColour (juce::Label::textColourId).getARGB(), 0xffe65a5au);

        // The receiver keeps retrying and failing; the text stays the same, so nothing repaints.
        auto& repaints = attachRepaintCounter (label);
        zvtest::pumpFor (1500);
        EXPECT_EQ (repaints.count, 0);
        EXPECT_EQ (label.getText(), expected);
    }
}

// A part failing now leads the header line in the trouble colour, with the feed's line after
// it, until it recovers; several at once show as the first and "+N more".
TEST_F (UpdateTick, APartFailingNowLeadsTheHeaderUntilItRecovers)
{
    const auto where = "127.0.0.1:" + juce::String ((int) main->getSettings().port);
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    auto& label = main->feedStatusLabel;
    auto isTrouble = [&] { return label.findColour (juce::Label::textColourId).getARGB() == 0xffe65a5a; };
    const auto calm = "Listening on " + where + dot + "0 decks" + dot + "0 msg/s";
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return label.getText() == calm; }, waitMs)) << label.getText();
    EXPECT_FALSE (isTrouble());

    troubles::raise ("cache", "Cache folder not responding");
    EXPECT_TRUE (zvtest::pumpUntil ([&] { return label.getText() == "Cache folder not responding" + dot + calm; }, waitMs))
        << label.getText();
    EXPECT_TRUE (isTrouble());

    troubles::raise ("setlist", "Set list not written");
    EXPECT_TRUE (zvtest::pumpUntil ([&] { return label.getText() == "Cache folder not responding +1 more" + dot + calm; },
                                    waitMs))
        << label.getText();

    troubles::clear ("cache");
    troubles::clear ("setlist");
    EXPECT_TRUE (zvtest::pumpUntil ([&] { return label.getText() == calm; }, waitMs)) << label.getText();
    EXPECT_FALSE (isTrouble());
}

// A program started on an address it cannot bind never says "Listening", not even before the
// header's first update has seen the failure.
TEST_F (UpdateTick, FeedHealthLineNeverSaysListeningWhenTheFirstBindFails)
{
    auto s = main->getSettings();
    main.reset();
    s.ipAddress = "192.0.2.1";
    ASSERT_TRUE (saveSettings (s, nullptr));
    main = std::make_unique<MainComponent>();

    auto& label = main->feedStatusLabel;
    juce::StringArray seen;
    const auto expected = "Cannot listen on 192.0.2.1:" + juce::String ((int) s.port)
                          + ": Cannot assign requested address";
    ASSERT_TRUE (zvtest::pumpUntil (
        [&]
        {
            seen.addIfNotAlreadyThere (label.getText());
            return label.getText() == expected;
        },
        waitMs))
        << seen.joinIntoString (" | ");
    for (const auto& text : seen)
        EXPECT_FALSE (text.startsWith ("Listening")) << seen.joinIntoString (" | ");
}

TEST_F (UpdateTick, AViewThatWasCoveredIsDrawnAgainAlthoughNothingChanged)
{
    const auto window = showInWindow();

    auto& view = main->getWaveformView (0);
    auto frames = [&view] { return view.getRenderedFrames(); };
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return frames() > 0; }, waitMs));
    zvtest::pumpFor (500);
    const auto still = frames();
    zvtest::pumpFor (300);
    ASSERT_EQ (frames(), still) << "nothing loaded, nothing changes: no frames";

    // Another window over deck 1's view, then gone: the view draws again.
    {
        juce::Component cover;
        cover.setOpaque (true);
        cover.setBounds (view.getScreenBounds());
        cover.addToDesktop (0);
        cover.setVisible (true);
        zvtest::pumpFor (300);
        cover.removeFromDesktop();
    }
    EXPECT_TRUE (zvtest::pumpUntil ([&] { return frames() > still; }, waitMs));
}
