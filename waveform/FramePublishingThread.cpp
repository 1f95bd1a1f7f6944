#include "FramePublishingThread.h"

#include "log/EventLog.h"
#include "waveform/ThreadCpuClock.h"
#include "waveform/WaveformRenderer.h"

#include <exception>

FramePublishingThread::FramePublishingThread (MakePublisher make, DeckSource source, int pauseMs)
    : juce::Thread ("frames:paint")
    , makePublisher (std::move (make))
    , decks (std::move (source))
    , restartPauseMs (pauseMs)
{
    startThread();
}

FramePublishingThread::~FramePublishingThread()
{
    if (! stopThread (stopTimeoutMs))
        eventlog::report ("frames", "the publishing thread did not end within "
                                        + juce::String (stopTimeoutMs / 1000) + " s and was stopped by force");
}

void FramePublishingThread::setActive (bool shouldPublish)
{
    if (active.exchange (shouldPublish) != shouldPublish)
        notify();
}

void FramePublishingThread::run()
{
    while (! threadShouldExit())
    {
        try
        {
            publishWhileActive();
            break; // the end: the wake-up that asked for it was taken by a wait in there
        }
        catch (const std::exception& e)
        {
            eventlog::report ("frames", juce::String ("publishing stopped by an error (") + e.what()
                                            + "); starting again in a second");
        }
        catch (...)
        {
            eventlog::report ("frames", "publishing stopped by an error; starting again in a second");
        }
        // Whatever failed starts from nothing, after a pause.
        publisher.reset();
        holding.store (false);
        painter.reset();
        painterCurrent = false;
        wait (restartPauseMs);
    }
    publisher.reset();
    holding.store (false);
}

void FramePublishingThread::publishWhileActive()
{
    while (! threadShouldExit())
    {
        if (! active.load())
        {
            if (publisher != nullptr)
            {
                publisher.reset(); // stops the server and removes its socket
                holding.store (false);
            }
            painter.reset();
            painterCurrent = false;
            wait (-1); // woken by setActive or the end
            continue;
        }

        if (publisher == nullptr)
        {
            holding.store (true);
            publisher = makePublisher ? makePublisher() : nullptr;
            if (publisher == nullptr)
            {
                holding.store (false);
                wait (1000);
                continue;
            }
            unpublished = true;
        }

        const auto waitMs = pass();
        if (waitMs > 0)
            wait (waitMs);
    }
}

int FramePublishingThread::pass()
{
    const ThreadCpuSpan<std::atomic<juce::int64>> cpu (cpuNanos);
    passes.fetch_add (1, std::memory_order_relaxed);

    if (! publisher->wantsFrame())
    {
        // Nobody would see a frame: nothing is painted, and what was painted before is no
        // longer the picture a reader arriving later must get first.
        painterCurrent = false;
        return idleLookMs;
    }

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    float zoom = 1.0f;
    if (decks)
        decks (shown, zoom);
    const bool repaintAll = WaveformRenderer::repaintAll();
    unpublished = painter.update (shown, zoom, repaintAll) || unpublished || ! painterCurrent;
    painterCurrent = true;

    if (unpublished || ! publisher->publishUnchanged())
    {
        bool handedOver = false;
        if (repaintAll)
        {
            // The reference: the frame in memory of its own, copied by the publisher.
            copiedFrame.resize ((size_t) FramePainter::frameWidth * FramePainter::frameHeight);
            painter.compose (copiedFrame.data());
            publisher->publishPixels (copiedFrame.data(), FramePainter::frameWidth,
                                      FramePainter::frameHeight);
            handedOver = true;
        }
        else if (auto* pixels =
                     publisher->beginPixels (FramePainter::frameWidth, FramePainter::frameHeight))
        {
            painter.compose (pixels);
            publisher->endPixels();
            handedOver = true;
        }
        // Not handed over (nothing free): the change stays unpublished, the next pass tries.
        if (handedOver)
        {
            unpublished = false;
            paintedFrames.fetch_add (1, std::memory_order_relaxed);
        }
    }

    // Paced at the frame rate from the start of this pass; a late pass does not make the next
    // ones come quicker.
    constexpr double periodMs = 1000.0 / framesPerSecond;
    nextFrameMs += periodMs;
    if (nextFrameMs < startMs || nextFrameMs > startMs + 2.0 * periodMs)
        nextFrameMs = startMs + periodMs;
    const auto nowMs = juce::Time::getMillisecondCounterHiRes();
    return juce::jmax (1, (int) (nextFrameMs - nowMs));
}
