// The GStreamer frame publisher on its own: where its socket may live, and what readers get
// when the picture stays the same, read by an independent consumer (gst-launch-1.0 shmsrc).
// A small GL renderer on the virtual display stands in for the compositor: it draws a solid
// colour only when told the picture changed and otherwise says "nothing new this frame".

#include "LogCapture.h"
#include "ScreenProbe.h"
#include "ShmProtocolReader.h"
#include "ShmReader.h"
#include "TestEnvironment.h"

#include "waveform/GStreamerTextureShare.h"
#include "waveform/PrivateSocketFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace juce::gl;

namespace
{
constexpr int width = 320, height = 180;

juce::File freshFolder (const juce::String& name)
{
    auto folder = zvtest::temporaryHome().getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

int modeOf (const juce::File& f)
{
    struct stat info
    {
    };
    ::lstat (f.getFullPathName().toRawUTF8(), &info);
    return (int) (info.st_mode & 07777);
}

/** Stands in for the compositor: the same calls in the same order on a GL render thread. */
class PublisherHost : public juce::Component, private juce::OpenGLRenderer, private juce::Timer
{
public:
    explicit PublisherHost (const juce::String& serverName)
        : name (serverName)
    {
        context.setRenderer (this);
        context.setComponentPaintingEnabled (false);
        context.setContinuousRepainting (false);
        context.attachTo (*this);
        startTimer (17);
    }

    ~PublisherHost() override
    {
        stopTimer();
        context.detach();
    }

    /** [message thread] The next frame shows `argb`, and it counts as a change. */
    void show (juce::uint32 argb)
    {
        colour = argb;
        changed = true;
    }

    std::atomic<int> rendered { 0 }, drawn { 0 }, unwanted { 0 };
    /** Draw every frame, changed or not (as a compositor that does not track changes). */
    std::atomic<bool> continuous { false };

private:
    void timerCallback() override { context.triggerRepaint(); }

    void newOpenGLContextCreated() override
    {
        share = std::make_unique<GStreamerTextureShare> (name, width, height);
        glGenTextures (1, &texture);
        glBindTexture (GL_TEXTURE_2D, texture);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      nullptr);
        glBindTexture (GL_TEXTURE_2D, 0);
        glGenFramebuffers (1, &frameBuffer);
        glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
    }

    void renderOpenGL() override
    {
        ++rendered;
        if (! share->wantsFrame())
        {
            ++unwanted;
            return;
        }
        if (! changed.exchange (false) && ! continuous.load() && share->publishUnchanged())
            return;

        const juce::Colour c (colour.load());
        glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
        glViewport (0, 0, width, height);
        glClearColor (c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
        share->publish (texture, width, height);
        ++drawn;
    }

    void openGLContextClosing() override
    {
        share.reset();
        glDeleteFramebuffers (1, &frameBuffer);
        glDeleteTextures (1, &texture);
    }

    juce::OpenGLContext context;
    const juce::String name;
    std::unique_ptr<GStreamerTextureShare> share;
    GLuint texture = 0, frameBuffer = 0;
    std::atomic<juce::uint32> colour { 0xffff0000 };
    std::atomic<bool> changed { true };
};

/** The colour of a frame's middle pixel as 0xRRGGBB. */
juce::uint32 middleOf (const juce::MemoryBlock& frame)
{
    const auto* p = static_cast<const juce::uint8*> (frame.getData())
                    + ((size_t) (height / 2) * width + width / 2) * 4;
    return ((juce::uint32) p[0] << 16) | ((juce::uint32) p[1] << 8) | p[2];
}

class FramePublisherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto name = "Zorvane Publisher Test " + juce::String ((int) ::getpid()) + " "
                          + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30));
        socket = GStreamerTextureShare::socketPathFor (name);
        publisher = std::make_unique<PublisherHost> (name);
        host =
            std::make_unique<zvtest::DesktopHost> (*publisher, juce::Rectangle<int> (0, 0, 2, 2));
        ASSERT_TRUE (zvtest::waitForFrames ([this]
                                            { return (juce::uint32) publisher->rendered.load(); },
                                            4));
    }

    void TearDown() override
    {
        host.reset();
        publisher.reset();
        EXPECT_FALSE (socket.exists()) << "the publisher removes its socket when it stops";
    }

    std::vector<juce::MemoryBlock> read (int count, int timeoutMs = 20000)
    {
        return zvtest::readPublishedFrames (socket, GStreamerTextureShare::capsFor (width, height),
                                            count, timeoutMs);
    }

    juce::File socket;
    std::unique_ptr<PublisherHost> publisher;
    std::unique_ptr<zvtest::DesktopHost> host;
};
} // namespace

TEST (FramePublisherSocket, LivesInAFolderOnlyThisUserCanWrite)
{
    const auto uid = juce::String ((juce::int64)::geteuid());

    // The runtime folder when it is ours and nobody else can write into it.
    const auto runtime = freshFolder ("run");
    ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    EXPECT_EQ (privateSocketFolder (runtime.getFullPathName().toRawUTF8(), freshFolder ("tmp")),
               runtime);

    struct Case
    {
        const char* name;
        // Puts something at the shared folder's entry; false when this machine cannot.
        std::function<bool (const juce::File& folder)> prepare;
        bool used;
    };
    const Case cases[] = {
        { "made by us", [] (const juce::File&) { return true; }, true },
        { "already ours, 0700",
          [] (const juce::File& f) { return ::mkdir (f.getFullPathName().toRawUTF8(), 0700) == 0; },
          true },
        { "ours but open to others",
          [] (const juce::File& f)
          {
              ::mkdir (f.getFullPathName().toRawUTF8(), 0700);
              return ::chmod (f.getFullPathName().toRawUTF8(), 0755) == 0;
          },
          false },
        { "a symlink to a folder of ours",
          [] (const juce::File& f)
          {
              const auto target = f.getSiblingFile ("elsewhere");
              ::mkdir (target.getFullPathName().toRawUTF8(), 0700);
              return ::symlink (target.getFullPathName().toRawUTF8(),
                                f.getFullPathName().toRawUTF8())
                     == 0;
          },
          false },
        { "a file", [] (const juce::File& f) { return f.replaceWithText ("x"); }, false },
        { "owned by another user",
          [] (const juce::File& f)
          {
              ::mkdir (f.getFullPathName().toRawUTF8(), 0700);
              return ::chown (f.getFullPathName().toRawUTF8(), 65534, 65534) == 0; // needs root
          },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto shared = freshFolder ("tmp");
        const auto expected = shared.getChildFile ("zorvane-viewer-" + uid);
        if (! c.prepare (expected))
        {
            std::cout << "skipped here: " << c.name << "\n";
            continue;
        }

        for (const char* runtimeFolder :
             { (const char*) nullptr, "", "relative/run", "/nonexistent-zv" })
        {
            const auto folder = privateSocketFolder (runtimeFolder, shared);
            if (c.used)
            {
                EXPECT_EQ (folder, expected);
                EXPECT_EQ (modeOf (expected), 0700);
            }
            else
            {
                EXPECT_EQ (folder, juce::File()) << "refused";
            }
        }
    }

    // A runtime folder that others can write into, or that is not ours, is passed over.
    ::chmod (runtime.getFullPathName().toRawUTF8(), 0777);
    const auto shared = freshFolder ("tmp");
    EXPECT_EQ (privateSocketFolder (runtime.getFullPathName().toRawUTF8(), shared),
               shared.getChildFile ("zorvane-viewer-" + uid));
    ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    if (::chown (runtime.getFullPathName().toRawUTF8(), 65534, 65534) == 0)
    {
        EXPECT_EQ (privateSocketFolder (runtime.getFullPathName().toRawUTF8(), shared),
                   shared.getChildFile ("zorvane-viewer-" + uid));
    }
}

TEST (FramePublisherSocket, PathFollowsTheRuntimeFolderOrOurPrivateTemporaryFolder)
{
    const char* saved = std::getenv ("XDG_RUNTIME_DIR");
    const std::string savedValue = saved != nullptr ? saved : "";

    const auto runtime = freshFolder ("run");
    ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (GStreamerTextureShare::socketPathFor ("Zorvane Viewer Lite"),
               runtime.getChildFile ("zorvane-viewer-lite.shm"));

    ::unsetenv ("XDG_RUNTIME_DIR");
    const auto path = GStreamerTextureShare::socketPathFor ("Zorvane Viewer Lite");
    EXPECT_EQ (path.getFullPathName(), "/tmp/zorvane-viewer-"
                                           + juce::String ((juce::int64)::geteuid())
                                           + "/zorvane-viewer-lite.shm");
    EXPECT_EQ (modeOf (path.getParentDirectory()), 0700);

    if (saved != nullptr)
        ::setenv ("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
}

TEST_F (FramePublisherTest, NothingIsDrawnWithoutAReaderAndTheFirstFrameIsCurrent)
{
    zvtest::pumpFor (300);
    EXPECT_EQ (publisher->drawn.load(), 0) << "no frame is drawn for nobody";
    ASSERT_TRUE (socket.exists());

    publisher->show (0xff00ff00);
    zvtest::pumpFor (200);
    const auto frames = read (1);
    ASSERT_EQ (frames.size(), 1u);
    ASSERT_EQ (frames[0].getSize(), (size_t) width * height * 4);
    EXPECT_EQ (middleOf (frames[0]), 0x00ff00u);
}

TEST_F (FramePublisherTest, AnUnchangedPictureKeepsFlowingWithoutBeingDrawnAgain)
{
    // A reader arriving after a time without any gets one frame drawn for it. The draw counts
    // are taken while that reader stays: the moment the last reader leaves, a render pass may
    // already be drawing.
    juce::ChildProcess longReader;
    ASSERT_TRUE (longReader.start (juce::StringArray { "gst-launch-1.0", "-q", "shmsrc",
                                                       "socket-path=" + socket.getFullPathName(),
                                                       "!", "fakesink" },
                                   0));
    ASSERT_TRUE (zvtest::pumpUntil ([this] { return publisher->drawn.load() == 1; }, 10000))
        << "a reader arriving after a time without any gets a newly drawn frame";

    // Then the same frame goes out again and again: another reader gets it too, undrawn.
    auto frames = read (6);
    ASSERT_EQ (frames.size(), 6u);
    for (const auto& f : frames)
        EXPECT_EQ (middleOf (f), 0xff0000u);
    EXPECT_EQ (publisher->drawn.load(), 1);

    // A change while a reader is there goes out, then flows on unchanged.
    publisher->show (0xff0000ff);
    ASSERT_TRUE (zvtest::pumpUntil ([this] { return publisher->drawn.load() == 2; }, 10000));

    // Another reader meanwhile gets the current picture without a new drawing (its first
    // frame may be one still on its way from just before the change).
    frames = read (3);
    ASSERT_EQ (frames.size(), 3u);
    EXPECT_EQ (middleOf (frames.back()), 0x0000ffu);
    EXPECT_EQ (publisher->drawn.load(), 2);

    longReader.kill();
}

TEST_F (FramePublisherTest, AReaderThatConnectsAgainGetsThePictureOfThatMoment)
{
    // Drawn and read back every frame while a reader is there, so a frame is always in flight.
    publisher->continuous = true;
    auto frames = read (5);
    ASSERT_EQ (frames.size(), 5u);
    EXPECT_EQ (middleOf (frames.back()), 0xff0000u);

    // Once the publisher knows the reader has gone, the picture changes unseen.
    const auto unwanted = publisher->unwanted.load();
    ASSERT_TRUE (
        zvtest::pumpUntil ([&] { return publisher->unwanted.load() > unwanted + 3; }, 10000));
    publisher->show (0xff00ff00);
    const auto rendered = publisher->rendered.load();
    ASSERT_TRUE (
        zvtest::pumpUntil ([&] { return publisher->rendered.load() > rendered + 3; }, 10000));

    frames = read (1);
    ASSERT_EQ (frames.size(), 1u);
    EXPECT_EQ (middleOf (frames[0]), 0x00ff00u) << "the first frame is the picture of now";
}

TEST (FramePublisherPixels, APaintedFrameGoesOutTopRowFirst)
{
    const auto name = "Zorvane Pixels Test " + juce::String ((int) ::getpid());
    const auto socket = GStreamerTextureShare::socketPathFor (name);

    // The publisher lives on one thread of its own, as on the compositor's render thread: a
    // frame red in its top half and blue in its bottom half, offered while a reader is there.
    std::atomic<bool> done { false };
    std::thread painter (
        [&]
        {
            GStreamerTextureShare share (name, width, height);
            std::vector<uint32_t> pixels ((size_t) width * height, 0xff0000ffu); // red
            std::fill (pixels.begin() + (ptrdiff_t) width * (height / 2), pixels.end(),
                       0xffff0000u); // blue
            while (! done.load())
            {
                if (share.wantsFrame())
                    share.publishPixels (pixels.data(), width, height);
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        });

    ASSERT_TRUE (zvtest::pumpUntil ([&] { return socket.exists(); }, 10000));
    const auto frames =
        zvtest::readPublishedFrames (socket, GStreamerTextureShare::capsFor (width, height), 1);
    done.store (true);
    painter.join();

    ASSERT_EQ (frames.size(), 1u);
    const auto* p = static_cast<const juce::uint8*> (frames[0].getData());
    auto rgb = [p] (int x, int row)
    {
        const auto* q = p + ((size_t) row * width + (size_t) x) * 4;
        return ((juce::uint32) q[0] << 16) | ((juce::uint32) q[1] << 8) | q[2];
    };
    EXPECT_EQ (rgb (0, 0), 0xff0000u) << "top row red";
    EXPECT_EQ (rgb (width - 1, height - 1), 0x0000ffu) << "bottom row blue";
}

TEST (FramePublisherPixels, AFramePaintedInLentMemoryReachesTheReaderWithoutACopy)
{
    const auto name = "Zorvane Lent Pixels Test " + juce::String ((int) ::getpid());
    const auto socket = GStreamerTextureShare::socketPathFor (name);

    // Painted straight into the memory the publisher lends (shmsink's shared memory): green on
    // top, red below.
    std::atomic<bool> done { false };
    std::atomic<int> lent { 0 }, copied { 0 };
    std::thread painter (
        [&]
        {
            GStreamerTextureShare share (name, width, height);
            while (! done.load())
            {
                if (share.wantsFrame())
                    if (auto* pixels = share.beginPixels (width, height))
                    {
                        std::fill (pixels, pixels + (size_t) width * (height / 2), 0xff00ff00u);
                        std::fill (pixels + (size_t) width * (height / 2),
                                   pixels + (size_t) width * height, 0xff0000ffu);
                        share.endPixels();
                    }
                lent.store (share.framesLent());
                copied.store (share.framesCopied());
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        });

    ASSERT_TRUE (zvtest::pumpUntil ([&] { return socket.exists(); }, 10000));
    const auto frames =
        zvtest::readPublishedFrames (socket, GStreamerTextureShare::capsFor (width, height), 3);
    done.store (true);
    painter.join();

    ASSERT_EQ (frames.size(), 3u);
    const auto* p = static_cast<const juce::uint8*> (frames[2].getData());
    auto rgb = [p] (int x, int row)
    {
        const auto* q = p + ((size_t) row * width + (size_t) x) * 4;
        return ((juce::uint32) q[0] << 16) | ((juce::uint32) q[1] << 8) | q[2];
    };
    EXPECT_EQ (rgb (width / 2, 0), 0x00ff00u) << "top row green";
    EXPECT_EQ (rgb (width / 2, height - 1), 0xff0000u) << "bottom row red";
    EXPECT_GT (lent.load(), 0) << "frames went out in shmsink's own memory";
    EXPECT_EQ (copied.load(), 0) << "no frame needed a copy";
}

// shmsink matches a reader's acknowledgement to a sent buffer by its place in the shared area
// alone. The publisher once sent the very same place again to repeat a frame painted there;
// with two readers, one of them acknowledging its copies late, shmsink took the first
// acknowledgement for the second send and aborted the program on the next
// (`sp_shmbuf_dec: Assertion 'had_client' failed`). Readers that speak the protocol themselves
// hold the buffers as long as the test likes, so the sequence is the same at every run.
TEST (FramePublisherPixels, ARepeatOfALentFrameNeverGoesOutInMemoryAReaderStillHolds)
{
    const auto name = "Zorvane Repeat Test " + juce::String ((int) ::getpid());
    const auto socket = GStreamerTextureShare::socketPathFor (name);

    // One frame painted in lent memory, then nothing new: from there on every frame a reader
    // gets is a repeat.
    std::atomic<bool> done { false };
    std::atomic<int> lent { 0 };
    std::thread painter (
        [&]
        {
            GStreamerTextureShare share (name, width, height);
            bool painted = false;
            while (! done.load())
            {
                if (share.wantsFrame() && ! (painted && share.publishUnchanged()))
                    if (auto* pixels = share.beginPixels (width, height))
                    {
                        std::fill (pixels, pixels + (size_t) width * height, 0xff00ff00u);
                        share.endPixels();
                        painted = true;
                    }
                lent.store (share.framesLent());
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        });
    const struct StopPainter
    {
        std::atomic<bool>& done;
        std::thread& painter;
        ~StopPainter()
        {
            done.store (true);
            painter.join();
        }
    } stopPainter { done, painter };

    ASSERT_TRUE (zvtest::pumpUntil ([&] { return socket.exists(); }, 10000));
    zvtest::ShmProtocolReader first (socket);
    ASSERT_TRUE (first.connected());
    const auto painted = first.next();
    ASSERT_TRUE (painted.has_value());
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return lent.load() > 0; }, 10000));

    // A second reader arrives while the first still holds the painted frame: the repeat that
    // greets it reaches both. The first reader keeps everything it gets until then (periodic
    // repeats may come before the greeting).
    zvtest::ShmProtocolReader second (socket);
    ASSERT_TRUE (second.connected());
    const auto greeting = second.next();
    ASSERT_TRUE (greeting.has_value());
    std::vector<zvtest::ShmProtocolReader::Buffer> held { *painted };
    while (held.size() == 1 || (held.size() < 20 && held.back().offset != greeting->offset))
    {
        const auto more = first.next();
        ASSERT_TRUE (more.has_value());
        held.push_back (*more);
    }
    for (size_t i = 0; i < held.size(); ++i)
        for (size_t j = i + 1; j < held.size(); ++j)
            ASSERT_NE (held[i].offset, held[j].offset)
                << "a frame went out again in shared memory a reader had not given back "
                   "(sends "
                << i << " and " << j << " of " << held.size() << ")";

    // The first reader gives everything back, late, while the second still holds its copy;
    // the publisher must keep running (an abort ends this whole test program here).
    for (const auto& b : held)
        EXPECT_TRUE (first.acknowledge (b));
    zvtest::pumpFor (300);
    EXPECT_TRUE (second.acknowledge (*greeting));
    EXPECT_TRUE (first.next().has_value()) << "repeats keep flowing";

    const auto frames =
        zvtest::readPublishedFrames (socket, GStreamerTextureShare::capsFor (width, height), 1);
    ASSERT_EQ (frames.size(), 1u);
    const auto* p = static_cast<const juce::uint8*> (frames[0].getData());
    EXPECT_EQ (p[1], 0xff) << "the repeat shows the painted frame";
}

TEST (FramePublisherPixels, ReadersComingAndGoingAreWrittenInTheLog)
{
    // Events of earlier tests may still wait in the log's queue: this test's start after them.
    LogCapture log;
    eventlog::write ("test", "readers-log-test-starts");
    const auto name = "Zorvane Reader Log Test " + juce::String ((int) ::getpid());
    const auto socket = GStreamerTextureShare::socketPathFor (name);

    std::atomic<bool> done { false };
    std::atomic<int> readers { -1 };
    std::thread painter (
        [&]
        {
            GStreamerTextureShare share (name, width, height);
            while (! done.load())
            {
                const bool wanted = share.wantsFrame();
                readers.store (wanted ? 1 : 0);
                if (wanted && ! share.publishUnchanged())
                    if (auto* pixels = share.beginPixels (width, height))
                    {
                        std::fill (pixels, pixels + (size_t) width * height, 0xff0000ffu);
                        share.endPixels();
                    }
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        });
    const struct StopPainter
    {
        std::atomic<bool>& done;
        std::thread& painter;
        ~StopPainter()
        {
            done.store (true);
            painter.join();
        }
    } stopPainter { done, painter };

    ASSERT_TRUE (zvtest::pumpUntil ([&] { return socket.exists(); }, 10000));
    {
        zvtest::ShmProtocolReader reader (socket);
        ASSERT_TRUE (reader.connected());
        ASSERT_TRUE (reader.next().has_value());
    }
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return readers.load() == 0; }, 10000));

    auto lines = log.lines();
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains ("readers-log-test-starts"))
        {
            lines.removeRange (0, i + 1);
            break;
        }
    auto count = [&] (const char* text)
    {
        int n = 0;
        for (const auto& line : lines)
            n += line.contains (text) ? 1 : 0;
        return n;
    };
    EXPECT_EQ (count ("a reader connected to the published frame (1 reading)"), 1)
        << lines.joinIntoString ("\n");
    EXPECT_EQ (count ("a reader of the published frame left (0 reading)"), 1)
        << lines.joinIntoString ("\n");
}
