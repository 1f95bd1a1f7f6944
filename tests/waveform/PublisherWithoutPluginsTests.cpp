// The frame publisher where GStreamer cannot build its pipeline: this binary points GStreamer at
// an empty plugin folder (and a registry of its own) before anything initialises it, as on a
// machine without the shared-memory plugin. Nothing may be drawn for nobody meanwhile.

#include "LogCapture.h"
#include "ScreenProbe.h"
#include "TestEnvironment.h"

#include "waveform/GStreamerTextureShare.h"
#include "waveform/WaveformCompositor.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
class WithoutPlugins : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const auto plugins = zvtest::temporaryHome().getChildFile ("no-gstreamer-plugins");
        plugins.createDirectory();
        const auto path = plugins.getFullPathName().toStdString();
        ::setenv ("GST_PLUGIN_SYSTEM_PATH_1_0", path.c_str(), 1);
        ::setenv ("GST_PLUGIN_PATH_1_0", path.c_str(), 1);
        ::setenv ("GST_REGISTRY_1_0", (path + "/registry.bin").c_str(), 1);
    }
};

[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment (new WithoutPlugins());
} // namespace

TEST (PublisherWithoutPlugins, WantsNoFrameAndTriesAgainOnceASecond)
{
    LogCapture log;
    GStreamerTextureShare share ("Zorvane No Plugins Test", 1920, 1080);
    juce::uint32 now = 5000;
    share.setClock ([&] { return now; });

    EXPECT_FALSE (share.wantsFrame());
    EXPECT_EQ (share.failedStarts(), 1);
    EXPECT_FALSE (share.publishUnchanged());

    now += GStreamerTextureShare::retryAfterMs - 1;
    EXPECT_FALSE (share.wantsFrame());
    EXPECT_EQ (share.failedStarts(), 1) << "no new attempt within the back-off";

    now += 1;
    EXPECT_FALSE (share.wantsFrame());
    EXPECT_EQ (share.failedStarts(), 2);

    // Said once, with the reason, not at every attempt.
    const auto said = log.linesContaining ("cannot publish the frame");
    ASSERT_EQ (said.size(), 1) << log.lines().joinIntoString ("\n");
    EXPECT_TRUE (said[0].contains ("shmsink is missing")) << said[0];
}

TEST (PublisherWithoutPlugins, TheCompositorDrawsNoFrameForNobody)
{
    WaveformCompositor compositor ("Zorvane No Plugins Compositor Test");
    zvtest::DesktopHost host (compositor, { 0, 0, 2, 2 });

    ASSERT_TRUE (zvtest::waitForFrames ([&] { return compositor.getRenderPasses(); }, 20));
    EXPECT_EQ (compositor.getRenderedFrames(), 0u);
    EXPECT_EQ (compositor.getPublishedFrames(), 0u);
}
