#include "GStreamerTextureShare.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "log/EventLog.h"
#include "waveform/PrivateSocketFolder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace juce::gl;

namespace
{
constexpr int framesPerSecond = 60; // the compositor renders at most this many
constexpr int poolFrames = 5;       // frames in flight between us and shmsink, and the last one
constexpr int shmFrames = 6; // frames the shared-memory area holds: readers', queued, the last

bool initialiseGStreamer()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once (once, [] { ok = gst_init_check (nullptr, nullptr, nullptr) != FALSE; });
    return ok;
}

// shmsink binds its socket with bind(); when the path exists it quietly picks "<path>.0" and a
// reader would never find it. A socket of ours that nobody listens on is left over from a
// program that did not exit cleanly: remove it. Anything else at the path is left alone.
void removeStaleSocket (const juce::File& path)
{
    const auto name = path.getFullPathName();
    struct stat info
    {
    };
    if (::lstat (name.toRawUTF8(), &info) != 0 || ! S_ISSOCK (info.st_mode)
        || info.st_uid != ::getuid())
        return;

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, name.toRawUTF8(), sizeof (address.sun_path) - 1);

    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const bool listening =
        ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    ::close (fd);

    if (! listening)
        ::unlink (name.toRawUTF8());
}
} // namespace

//==============================================================================
// appsrc ! shmsink, with a pool of frame buffers, and the last frame kept for sending again.
struct GStreamerTextureShare::Pipeline
{
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;
    GstBufferPool* pool = nullptr;
    int width = 0, height = 0;

    // shmsink's allocator of its shared-memory area (from its allocation query): a frame
    // written there is sent to readers as it is. Absent: frames go through `pool`.
    GstAllocator* sinkAllocator = nullptr;
    GstAllocationParams sinkParams {};
    // The frame being written between beginWrite and endWrite (render thread only).
    GstBuffer* writing = nullptr;
    GstMapInfo writingMap {};
    juce::uint64 writingEpoch = 0;
    std::atomic<int> lent { 0 }, copied { 0 };
    // Frames appsrc refused in a row (logged at the first and when frames flow again).
    std::atomic<int> refusedInARow { 0 };
    // Why start() failed, for the log.
    juce::String failure;

    // Readers connected to the socket, counted by shmsink's signals on its own thread. While
    // nobody reads, frames are not read back at all: that copy is most of a published frame.
    std::atomic<int> readers { 0 };

    // The last frame pushed, shared by the render thread, shmsink's signal thread and the
    // repeater thread under `lock`. `epoch` counts the times the last reader left: a frame read
    // back in an earlier epoch may show a picture older than what the compositor holds now
    // (nothing was drawn while nobody read), so it is never sent.
    std::mutex lock;
    std::condition_variable wake;
    GstBuffer* last = nullptr;
    juce::uint64 lastEpoch = 0;
    juce::uint64 epoch = 0;
    juce::int64 lastPushMs = 0;
    bool readerJoined = false;
    bool stopping = false;
    std::thread repeater;

    static void readerConnected (GstElement*, gint, gpointer self)
    {
        auto& p = *static_cast<Pipeline*> (self);
        const auto now = p.readers.fetch_add (1) + 1;
        eventlog::write ("frames", "a reader connected to the published frame (" + juce::String (now)
                                       + " reading)");
        {
            const std::lock_guard<std::mutex> guard (p.lock);
            p.readerJoined = true;
        }
        p.wake.notify_one();
    }

    static void readerDisconnected (GstElement*, gint, gpointer self)
    {
        auto& p = *static_cast<Pipeline*> (self);
        const auto before = p.readers.fetch_sub (1);
        eventlog::write ("frames", "a reader of the published frame left (" + juce::String (before - 1)
                                       + " reading)");
        if (before != 1)
            return;

        GstBuffer* stale = nullptr;
        {
            const std::lock_guard<std::mutex> guard (p.lock);
            ++p.epoch;
            std::swap (stale, p.last);
        }
        if (stale != nullptr)
            gst_buffer_unref (stale);
    }

    ~Pipeline()
    {
        if (repeater.joinable())
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                stopping = true;
            }
            wake.notify_one();
            repeater.join();
        }
        if (pipeline != nullptr)
        {
            gst_element_set_state (pipeline, GST_STATE_NULL); // shmsink removes its socket
            gst_object_unref (pipeline);
        }
        if (writing != nullptr)
        {
            gst_buffer_unmap (writing, &writingMap);
            gst_buffer_unref (writing);
        }
        if (last != nullptr)
            gst_buffer_unref (last);
        if (sinkAllocator != nullptr)
            gst_object_unref (sinkAllocator);
        if (source != nullptr)
            gst_object_unref (source);
        if (pool != nullptr)
        {
            gst_buffer_pool_set_active (pool, FALSE);
            gst_object_unref (pool);
        }
    }

    bool start (const juce::File& socketPath, int w, int h)
    {
        width = w;
        height = h;
        if (socketPath == juce::File())
        {
            failure = "no folder for the socket that only this user can write";
            return false; // publish nothing
        }

        const auto frameBytes = (guint) (w * h * 4);
        auto* caps = gst_caps_from_string (capsFor (w, h).toRawUTF8());
        if (caps == nullptr)
        {
            failure = "GStreamer took no video caps";
            return false;
        }

        // Elements are made and set by property, never from a parsed text, so no part of the
        // server name or path can change what the pipeline does.
        pipeline = gst_pipeline_new ("frame-publisher");
        source = gst_element_factory_make ("appsrc", "frames");
        auto* sink = gst_element_factory_make ("shmsink", "shared-memory");

        bool ok = pipeline != nullptr && source != nullptr && sink != nullptr;
        if (! ok)
            failure = "GStreamer's appsrc or shmsink is missing (gstreamer1.0-plugins-base and "
                      "gstreamer1.0-plugins-bad)";
        if (ok)
        {
            gst_object_ref (source);
            g_object_set (source, "caps", caps, "format", GST_FORMAT_TIME, "is-live", TRUE,
                          "do-timestamp", TRUE, "block", FALSE, "max-buffers", (guint64) 2,
                          nullptr);
            gst_util_set_object_arg (G_OBJECT (source), "leaky-type", "downstream");

            removeStaleSocket (socketPath);
            g_object_set (sink, "socket-path", socketPath.getFullPathName().toRawUTF8(), "shm-size",
                          (guint) (frameBytes * shmFrames), "wait-for-connection", FALSE, "sync",
                          FALSE, "async", FALSE, "perms", (guint) 0600, nullptr);

            g_signal_connect (sink, "client-connected", G_CALLBACK (readerConnected), this);
            g_signal_connect (sink, "client-disconnected", G_CALLBACK (readerDisconnected), this);
            gst_bin_add_many (GST_BIN (pipeline), source, sink, nullptr);
            ok = gst_element_link (source, sink) != FALSE;
        }
        else if (sink != nullptr)
        {
            gst_object_unref (sink);
        }

        if (ok)
        {
            pool = gst_buffer_pool_new();
            auto* config = gst_buffer_pool_get_config (pool);
            gst_buffer_pool_config_set_params (config, caps, frameBytes, 2, poolFrames);
            ok = gst_buffer_pool_set_config (pool, config)
                 && gst_buffer_pool_set_active (pool, TRUE);
        }

        ok = ok && gst_element_set_state (pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
        if (! ok && failure.isEmpty())
            failure = "the GStreamer pipeline did not start";
        if (ok)
        {
            findSinkAllocator (caps);
            repeater = std::thread (
                [this]
                {
                    juce::Thread::setCurrentThreadName ("frames:repeat");
                    repeatLastFrame();
                });
        }
        gst_caps_unref (caps);
        return ok;
    }

    /** Asks shmsink (through appsrc's pad) which allocator it proposes: its own, whose memory
        lies in the area readers map. */
    void findSinkAllocator (GstCaps* caps)
    {
        auto* pad = gst_element_get_static_pad (source, "src");
        if (pad == nullptr)
            return;
        auto* query = gst_query_new_allocation (caps, FALSE);
        if (gst_pad_peer_query (pad, query) && gst_query_get_n_allocation_params (query) > 0)
            gst_query_parse_nth_allocation_param (query, 0, &sinkAllocator, &sinkParams);
        gst_query_unref (query);
        gst_object_unref (pad);
    }

    /** Memory for a frame painted in `epoch`, top row first; nullptr when none is free. */
    uint32_t* beginWrite (juce::uint64 epoch)
    {
        endWrite (false);
        const auto frameBytes = (gsize) width * (gsize) height * 4;
        GstBuffer* buffer = nullptr;
        if (sinkAllocator != nullptr)
        {
            // shmsink's allocator falls back to ordinary memory when its area is full; such a
            // frame is copied like a pooled one.
            if (auto* memory = gst_allocator_alloc (sinkAllocator, frameBytes, &sinkParams))
            {
                buffer = gst_buffer_new();
                gst_buffer_append_memory (buffer, memory);
            }
        }
        if (buffer == nullptr)
        {
            GstBufferPoolAcquireParams params {};
            params.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT;
            if (gst_buffer_pool_acquire_buffer (pool, &buffer, &params) != GST_FLOW_OK)
                return nullptr; // every pooled frame is still in flight: drop this one
        }
        if (buffer == nullptr || ! gst_buffer_map (buffer, &writingMap, GST_MAP_WRITE)
            || writingMap.size < frameBytes)
        {
            if (buffer != nullptr)
                gst_buffer_unref (buffer);
            return nullptr;
        }
        writing = buffer;
        writingEpoch = epoch;
        return reinterpret_cast<uint32_t*> (writingMap.data);
    }

    /** Sends the frame written since beginWrite (or drops it), and keeps it as the last one. */
    void endWrite (bool send)
    {
        if (writing == nullptr)
            return;
        GstBuffer* buffer = std::exchange (writing, nullptr);
        gst_buffer_unmap (buffer, &writingMap);
        if (! send || writingEpoch != currentEpoch())
        {
            gst_buffer_unref (buffer); // read before the last reader left, or abandoned
            return;
        }
        (inMemoryOf (buffer, sinkAllocator) ? lent : copied).fetch_add (1);
        keepAndPush (buffer, writingEpoch);
    }

    juce::uint64 currentEpoch()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return epoch;
    }

    bool holdsCurrentFrame()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return last != nullptr && lastEpoch == epoch;
    }

    /** Copies an RGBA image read back (bottom row first) or painted (top row first) in
        `readEpoch` into a pooled buffer, top row first, queues it and keeps it as the last
        frame. */
    void push (const juce::uint8* pixels, bool bottomRowFirst, juce::uint64 readEpoch)
    {
        if (readEpoch != currentEpoch())
            return; // read before the last reader left: it may be older than the picture now

        GstBuffer* buffer = nullptr;
        GstBufferPoolAcquireParams params {};
        params.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT;
        if (gst_buffer_pool_acquire_buffer (pool, &buffer, &params) != GST_FLOW_OK
            || buffer == nullptr)
            return; // every pooled frame is still in flight: drop this one

        GstMapInfo map;
        if (! gst_buffer_map (buffer, &map, GST_MAP_WRITE))
        {
            gst_buffer_unref (buffer);
            return;
        }

        const auto rowBytes = (size_t) width * 4;
        if (bottomRowFirst)
            for (int row = 0; row < height; ++row)
                std::memcpy (map.data + (size_t) row * rowBytes,
                             pixels + (size_t) (height - 1 - row) * rowBytes, rowBytes);
        else
            std::memcpy (map.data, pixels, rowBytes * (size_t) height);
        gst_buffer_unmap (buffer, &map);
        copied.fetch_add (1);
        keepAndPush (buffer, readEpoch);
    }

    void keepAndPush (GstBuffer* buffer, juce::uint64 readEpoch)
    {
        GstBuffer* replaced = gst_buffer_ref (buffer);
        {
            const std::lock_guard<std::mutex> guard (lock);
            std::swap (replaced, last);
            lastEpoch = readEpoch;
            lastPushMs = (juce::int64) juce::Time::getMillisecondCounterHiRes();
        }
        if (replaced != nullptr)
            gst_buffer_unref (replaced);

        send (buffer);
    }

    /** Queues `buffer` (taken) for shmsink; a refusal is logged once until frames flow again. */
    void send (GstBuffer* buffer)
    {
        const auto flow = gst_app_src_push_buffer (GST_APP_SRC (source), buffer);
        if (flow != GST_FLOW_OK)
        {
            if (refusedInARow.fetch_add (1) == 0)
                eventlog::write ("frames", juce::String ("a published frame could not be sent (")
                                               + gst_flow_get_name (flow) + ")");
        }
        else if (const auto refused = refusedInARow.exchange (0); refused > 0)
        {
            eventlog::write ("frames", "published frames are sent again after " + juce::String (refused)
                                           + " that could not be");
        }
    }

    static bool inMemoryOf (GstBuffer* buffer, GstAllocator* allocator)
    {
        return allocator != nullptr && gst_buffer_n_memory (buffer) == 1
               && gst_buffer_peek_memory (buffer, 0)->allocator == allocator;
    }

    /** The last frame again, with new timing. shmsink sends a buffer in its own memory without
        copying it and, when a reader acknowledges a buffer, looks it up by its place in the
        shared area alone: the same place sent twice while a reader still holds the first one
        makes the acknowledgements of one reader land on the other send, and shmsink aborts
        the whole program (assertion `had_client`). So each block of shmsink's memory goes out
        once: a frame lent from there is repeated from a fresh copy. A frame in memory of our
        own is copied by shmsink itself, so its repeat may share the pixels. nullptr: no memory
        free for the copy, this repeat is skipped. */
    GstBuffer* repeatOf (GstBuffer* frame)
    {
        GstBuffer* again = nullptr;
        if (! inMemoryOf (frame, sinkAllocator))
        {
            again = gst_buffer_copy (frame); // shares the pixels
        }
        else
        {
            const auto size = gst_buffer_get_size (frame);
            if (auto* memory = gst_allocator_alloc (sinkAllocator, size, &sinkParams))
            {
                again = gst_buffer_new();
                gst_buffer_append_memory (again, memory);
            }
            else
            {
                GstBufferPoolAcquireParams params {};
                params.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT;
                if (gst_buffer_pool_acquire_buffer (pool, &again, &params) != GST_FLOW_OK)
                    return nullptr;
            }
            GstMapInfo map;
            if (again == nullptr || ! gst_buffer_map (again, &map, GST_MAP_WRITE))
            {
                if (again != nullptr)
                    gst_buffer_unref (again);
                return nullptr;
            }
            gst_buffer_extract (frame, 0, map.data, std::min<gsize> (map.size, size));
            gst_buffer_unmap (again, &map);
        }
        GST_BUFFER_PTS (again) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS (again) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION (again) = GST_CLOCK_TIME_NONE;
        return again;
    }

    /** The repeater thread: sends the last frame again while it is current and readers are
        there, every repeatIntervalMs without a new one and at once when a reader connects. */
    void repeatLastFrame()
    {
        std::unique_lock<std::mutex> guard (lock);
        while (! stopping)
        {
            const auto now = (juce::int64) juce::Time::getMillisecondCounterHiRes();
            const bool current = last != nullptr && lastEpoch == epoch && readers.load() > 0;
            const auto due = lastPushMs + repeatIntervalMs;

            if (current && (readerJoined || now >= due))
            {
                readerJoined = false;
                lastPushMs = now;
                auto* held = gst_buffer_ref (last);
                guard.unlock();
                if (auto* again = repeatOf (held))
                    send (again);
                gst_buffer_unref (held);
                guard.lock();
                continue;
            }

            readerJoined = false;
            if (current)
                wake.wait_for (guard, std::chrono::milliseconds (due - now));
            else
                wake.wait (guard); // woken by a connecting reader, a new frame or the end
        }
    }

    /** Lets the repeater know a frame became current (it may be waiting without a timeout). */
    void notifyRepeater() { wake.notify_one(); }
};

//==============================================================================
// Two pixel-pack buffers: frame n is read into one while frame n - 1 is mapped from the other,
// so mapping never waits for a read that was just issued. Each remembers the reader epoch it
// was read in.
struct GStreamerTextureShare::ReadBack
{
    GLuint buffers[2] {};
    bool holdsFrame[2] {};
    juce::uint64 epochs[2] {};
    int next = 0, width = 0, height = 0;

    ReadBack (int w, int h)
        : width (w)
        , height (h)
    {
        glGenBuffers (2, buffers);
        for (auto b : buffers)
        {
            glBindBuffer (GL_PIXEL_PACK_BUFFER, b);
            glBufferData (GL_PIXEL_PACK_BUFFER, (GLsizeiptr) w * h * 4, nullptr, GL_STREAM_READ);
        }
        glBindBuffer (GL_PIXEL_PACK_BUFFER, 0);
    }

    ~ReadBack()
    {
        // Deleted on the render thread; without a context there is nothing left to free.
        if (juce::OpenGLHelpers::isContextActive())
            glDeleteBuffers (2, buffers);
    }

    void forget() { holdsFrame[0] = holdsFrame[1] = false; }

    /** Starts reading `texture` and hands a finished frame to `use`: the previous one when it
        was read in this epoch; this one at once when nothing went out in this epoch yet (a
        reader has just come and waits); else none (this one goes out next time). */
    template<typename Use>
    void readAndCollect (GLuint texture, juce::uint64 epoch, Use&& use)
    {
        glPixelStorei (GL_PACK_ALIGNMENT, 4);
        glBindBuffer (GL_PIXEL_PACK_BUFFER, buffers[next]);
        glBindTexture (GL_TEXTURE_2D, texture);
        glGetTexImage (GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture (GL_TEXTURE_2D, 0);
        glBindBuffer (GL_PIXEL_PACK_BUFFER, 0);
        holdsFrame[next] = true;
        epochs[next] = epoch;

        const int previous = 1 - next;
        if (holdsFrame[previous] && epochs[previous] == epoch)
        {
            collect (previous, use);
            next = previous;
        }
        else if (deliveredAny && deliveredEpoch == epoch)
        {
            holdsFrame[previous] = false;
            next = previous;
        }
        else
        {
            holdsFrame[previous] = false;
            collect (next, use); // waits for this read: once per arriving reader
        }
    }

    /** Hands over a frame read earlier and not handed over yet, when it is of this epoch. */
    template<typename Use>
    void collectPending (juce::uint64 epoch, Use&& use)
    {
        const int previous = 1 - next;
        if (holdsFrame[previous] && epochs[previous] == epoch)
            collect (previous, use);
        holdsFrame[previous] = false;
    }

private:
    template<typename Use>
    void collect (int index, Use&& use)
    {
        glBindBuffer (GL_PIXEL_PACK_BUFFER, buffers[index]);
        if (const auto* pixels =
                static_cast<const juce::uint8*> (glMapBuffer (GL_PIXEL_PACK_BUFFER, GL_READ_ONLY)))
        {
            use (pixels, epochs[index]);
            glUnmapBuffer (GL_PIXEL_PACK_BUFFER);
            deliveredAny = true;
            deliveredEpoch = epochs[index];
        }
        glBindBuffer (GL_PIXEL_PACK_BUFFER, 0);
        holdsFrame[index] = false;
    }

    bool deliveredAny = false;
    juce::uint64 deliveredEpoch = 0;
};

//==============================================================================
GStreamerTextureShare::GStreamerTextureShare (const juce::String& name, int width, int height)
    : serverName (name)
    , frameWidth (width)
    , frameHeight (height)
    , clock ([] { return juce::Time::getMillisecondCounter(); })
{
}

GStreamerTextureShare::~GStreamerTextureShare()
{
    readBack.reset();
    pipeline.reset();
}

bool GStreamerTextureShare::startPipeline (int width, int height)
{
    const auto now = clock();
    if (failures > 0 && now - lastFailureMs < retryAfterMs)
        return false;

    readBack.reset();
    pipeline = std::make_unique<Pipeline>();
    const bool initialised = initialiseGStreamer();
    if (! initialised || ! pipeline->start (socketPathFor (serverName), width, height))
    {
        // Said once when publishing stops working, not at every retry.
        if (failedInARow++ == 0)
            eventlog::write ("frames", "cannot publish the frame: "
                                           + (initialised ? pipeline->failure
                                                          : juce::String ("GStreamer did not start"))
                                           + "; trying again every second");
        pipeline.reset();
        ++failures;
        lastFailureMs = now;
        return false;
    }
    if (failedInARow > 0)
        eventlog::write ("frames", "publishing the frame after " + juce::String (failedInARow)
                                       + " failed starts");
    failedInARow = 0;
    frameWidth = width;
    frameHeight = height;
    return true;
}

bool GStreamerTextureShare::wantsFrame()
{
    // The pipeline is started here rather than by a first frame, so that while it cannot start
    // no frame is drawn for nobody.
    if (pipeline == nullptr && ! startPipeline (frameWidth, frameHeight))
        return false;
    return pipeline->readers.load() > 0;
}

void GStreamerTextureShare::publish (GLuint texture, int width, int height)
{
    if (texture == 0 || width <= 0 || height <= 0)
        return;

    if ((pipeline == nullptr || pipeline->width != width || pipeline->height != height)
        && ! startPipeline (width, height))
        return;

    if (pipeline->readers.load() <= 0)
    {
        if (readBack != nullptr)
            readBack->forget();
        return;
    }

    if (readBack == nullptr)
        readBack = std::make_unique<ReadBack> (width, height);

    readBack->readAndCollect (texture, pipeline->currentEpoch(),
                              [this] (const juce::uint8* pixels, juce::uint64 epoch)
                              { pipeline->push (pixels, true, epoch); });
    pipeline->notifyRepeater();
}

void GStreamerTextureShare::publishPixels (const uint32_t* topRowFirst, int width, int height)
{
    if (topRowFirst == nullptr || width <= 0 || height <= 0)
        return;

    if ((pipeline == nullptr || pipeline->width != width || pipeline->height != height)
        && ! startPipeline (width, height))
        return;

    // A frame read back earlier shows an older picture than this one: it never goes out.
    if (readBack != nullptr)
        readBack->forget();

    if (pipeline->readers.load() <= 0)
        return;

    pipeline->push (reinterpret_cast<const juce::uint8*> (topRowFirst), false,
                    pipeline->currentEpoch());
    pipeline->notifyRepeater();
}

uint32_t* GStreamerTextureShare::beginPixels (int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    if ((pipeline == nullptr || pipeline->width != width || pipeline->height != height)
        && ! startPipeline (width, height))
        return nullptr;

    // A frame read back earlier shows an older picture than this one: it never goes out.
    if (readBack != nullptr)
        readBack->forget();
    if (pipeline->readers.load() <= 0)
        return nullptr;
    return pipeline->beginWrite (pipeline->currentEpoch());
}

void GStreamerTextureShare::endPixels()
{
    if (pipeline == nullptr)
        return;
    pipeline->endWrite (true);
    pipeline->notifyRepeater();
}

int GStreamerTextureShare::framesLent() const
{
    return pipeline != nullptr ? pipeline->lent.load() : 0;
}

int GStreamerTextureShare::framesCopied() const
{
    return pipeline != nullptr ? pipeline->copied.load() : 0;
}

bool GStreamerTextureShare::publishUnchanged()
{
    if (pipeline == nullptr || pipeline->readers.load() <= 0)
        return false;

    // The frame read back last time has not gone out yet: it is the current picture.
    if (readBack != nullptr)
        readBack->collectPending (pipeline->currentEpoch(),
                                  [this] (const juce::uint8* pixels, juce::uint64 epoch)
                                  { pipeline->push (pixels, true, epoch); });

    pipeline->notifyRepeater();
    return pipeline->holdsCurrentFrame();
}

juce::File GStreamerTextureShare::socketPathFor (const juce::String& name)
{
    juce::String stem;
    bool gap = false;
    for (auto c : name.toLowerCase())
    {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        {
            if (gap && stem.isNotEmpty())
                stem << '-';
            stem << juce::String::charToString (c);
            gap = false;
        }
        else
        {
            gap = true;
        }
    }
    if (stem.isEmpty())
        stem = "frames";

    const auto folder = privateSocketFolder (std::getenv ("XDG_RUNTIME_DIR"), juce::File ("/tmp"));
    return folder == juce::File() ? juce::File() : folder.getChildFile (stem + ".shm");
}

juce::String GStreamerTextureShare::capsFor (int width, int height)
{
    return "video/x-raw,format=RGBA,width=" + juce::String (width) + ",height="
           + juce::String (height) + ",framerate=" + juce::String (framesPerSecond) + "/1";
}
