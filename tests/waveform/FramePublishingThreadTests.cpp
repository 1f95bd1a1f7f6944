// The frame publishing thread with the program's real publisher (GStreamer shared memory).

#include "LogCapture.h"
#include "TestEnvironment.h"

#include "waveform/FramePublisher.h"
#include "waveform/FramePublishingThread.h"
#include "waveform/GStreamerTextureShare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <unistd.h>

namespace
{
juce::String uniqueServerName()
{
    return "Zorvane Viewer Lite Thread Test " + juce::String ((int) ::getpid()) + " "
           + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30));
}

enum class Publisher
{
    real,        // the program's publisher
    none,  // none can be made: the thread waits to try again
    throws // every attempt throws: the thread pauses before it starts again
};

struct StopCase
{
    const char* name;
    Publisher publisher;
    bool activeAtTheEnd; // else switched off once publishing, so the thread sleeps
};

class PublishingThreadStop : public ::testing::TestWithParam<StopCase>
{
};
} // namespace

// However the thread is occupied (publishing, sleeping switched off, waiting for a publisher,
// pausing after an error), deleting it ends it at once, never through the pause after an
// error. That pause is made far longer than the deletion waits (the program's is one second, the
// time a quit used to take): a thread that took it would be stopped by force, which the log
// says.
TEST_P (PublishingThreadStop, theThreadEndsAtOnceFromAnyWait)
{
    const auto& c = GetParam();
    const auto name = uniqueServerName();
    std::atomic<int> attempts { 0 };

    LogCapture log;
    {
        FramePublishingThread thread (
            [&]() -> std::unique_ptr<TextureShare>
            {
                ++attempts;
                if (c.publisher == Publisher::none)
                    return nullptr;
                if (c.publisher == Publisher::throws)
                    throw std::runtime_error ("no publisher this time");
                return framePublishing::create (name, FramePainter::frameWidth, FramePainter::frameHeight);
            },
            [] (std::array<FramePainter::Deck, 4>&, float&) {},
            10 * 60 * 1000);

        thread.setActive (true);
        if (c.publisher == Publisher::real)
        {
            ASSERT_TRUE (zvtest::pumpUntil ([&] { return thread.passes.load() > 2; }, 20000));
            if (! c.activeAtTheEnd)
            {
                thread.setActive (false);
                ASSERT_TRUE (zvtest::pumpUntil ([&] { return ! thread.holdsPublisher(); }, 20000));
            }
        }
        else
        {
            ASSERT_TRUE (zvtest::pumpUntil ([&] { return attempts.load() >= 1; }, 20000));
            zvtest::pumpFor (100); // into its wait
        }
    }
    EXPECT_FALSE (GStreamerTextureShare::socketPathFor (name).exists());
    EXPECT_TRUE (log.linesContaining ("stopped by force").isEmpty())
        << log.lines().joinIntoString ("\n");
}

INSTANTIATE_TEST_SUITE_P (
    Waits, PublishingThreadStop,
    ::testing::Values (StopCase { "publishing", Publisher::real, true },
                       StopCase { "switchedOff", Publisher::real, false },
                       StopCase { "waitingForAPublisher", Publisher::none, true },
                       StopCase { "pausingAfterAnError", Publisher::throws, true }),
    [] (const auto& info) { return std::string (info.param.name); });

// An error while publishing starts it again from nothing after the pause.
TEST (PublishingThreadRestart, anErrorStartsPublishingAgainAfterThePause)
{
    const auto name = uniqueServerName();
    std::atomic<int> attempts { 0 };
    LogCapture log;
    {
        FramePublishingThread thread (
            [&]() -> std::unique_ptr<TextureShare>
            {
                if (++attempts == 1)
                    throw std::runtime_error ("no publisher this time");
                return framePublishing::create (name, FramePainter::frameWidth, FramePainter::frameHeight);
            },
            [] (std::array<FramePainter::Deck, 4>&, float&) {},
            50);
        thread.setActive (true);
        ASSERT_TRUE (zvtest::pumpUntil ([&] { return thread.holdsPublisher() && thread.passes.load() > 0; }, 20000));
        EXPECT_EQ (attempts.load(), 2);
    }
    EXPECT_EQ (log.linesContaining ("publishing stopped by an error (no publisher this time)").size(), 1);
}
