#pragma once

#include "waveform/FramePainter.h"
#include "waveform/TextureShare.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

/** Publishes the frame painted on the CPU (FramePainter) from a thread of its own, at most 60
    times a second while a reader is connected, with no GL: a slow on-screen view never slows
    the stream, and the stream never waits for a view.

    Each pass asks `decks` for what to show now, brings the strips up to date and, when a pixel
    changed, paints the frame straight into the memory the publisher lends; otherwise the
    publisher keeps its last frame flowing by itself (`publishUnchanged`), or gets the current
    picture when it holds none. Without a reader nothing is painted: the strips are brought up to
    date when one arrives, so its first frame shows that moment.

    Threads: the constructor, `setActive` and the destructor on the message thread; `decks` and
    `makePublisher` on the publishing thread (`makePublisher` must give a publisher that takes
    pixels and needs no GL). The publisher lives and dies on the publishing thread. */
class FramePublishingThread : private juce::Thread
{
public:
    using MakePublisher = std::function<std::unique_ptr<TextureShare>()>;
    /** Fills in the decks to show and the user zoom at this moment. */
    using DeckSource = std::function<void (std::array<FramePainter::Deck, 4>& decks, float& zoom)>;

    /** After an error, publishing starts again from nothing `restartPauseMs` later. */
    FramePublishingThread (MakePublisher makePublisher, DeckSource decks,
                           int restartPauseMs = defaultRestartPauseMs);
    /** Returns as soon as the thread has let go of its publisher: the thread ends at once from
        any wait. One that has not ended after `stopTimeoutMs` is stopped by force, and the log
        says so. */
    ~FramePublishingThread() override;

    /** On: publishes (the publisher is made on the thread). Off: the publisher is let go (its
        socket removed) and the thread sleeps. */
    void setActive (bool shouldPublish);
    /** True while the thread holds a publisher (so that no other one with the same name may be
        made meanwhile). */
    bool holdsPublisher() const { return holding.load(); }

    /** Frames painted and handed to the publisher (its own repeats of an unchanged frame are not
        counted), passes of the loop while active, and their CPU time (nanoseconds). */
    std::atomic<juce::uint32> paintedFrames { 0 }, passes { 0 };
    std::atomic<juce::int64> cpuNanos { 0 };

    /** The most frames a second it publishes. */
    static constexpr int framesPerSecond = 60;
    /** How often, while nobody reads, it looks for a reader. */
    static constexpr int idleLookMs = 100;
    static constexpr int defaultRestartPauseMs = 1000;
    static constexpr int stopTimeoutMs = 4000;

private:
    void run() override;
    /** Returns only when the thread is to end; throws what stopped publishing. */
    void publishWhileActive();
    /** One pass; the milliseconds until the next. */
    int pass();

    MakePublisher makePublisher;
    DeckSource decks;
    const int restartPauseMs;
    std::atomic<bool> active { false }, holding { false };

    // Publishing thread only.
    std::unique_ptr<TextureShare> publisher;
    FramePainter painter;
    std::array<FramePainter::Deck, 4> shown;
    bool unpublished = false; // a pixel changed since the last frame handed over
    bool painterCurrent = false; // the strips were brought up to date while a reader was there
    double nextFrameMs = 0.0;
    std::vector<uint32_t> copiedFrame; // the reference's frame, handed over through a copy

    JUCE_DECLARE_NON_COPYABLE (FramePublishingThread)
};
