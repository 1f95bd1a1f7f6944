#include "GStreamerTextureShare.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace juce::gl;

namespace
{
constexpr int framesPerSecond = 60; // the compositor renders at most this many
constexpr int poolFrames = 4;       // frames in flight between us and shmsink
constexpr int shmFrames = 4;        // frames the shared-memory area holds for readers
constexpr juce::uint32 retryAfterMs = 1000;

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
// appsrc ! shmsink, with a pool of frame buffers.
struct GStreamerTextureShare::Pipeline
{
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;
    GstBufferPool* pool = nullptr;
    int width = 0, height = 0;

    // Readers connected to the socket, counted by shmsink's signals on its own thread. While
    // nobody reads, frames are not read back at all: that copy is most of a published frame.
    std::atomic<int> readers { 0 };

    static void readerConnected (GstElement*, gint, gpointer self)
    {
        static_cast<Pipeline*> (self)->readers.fetch_add (1);
    }
    static void readerDisconnected (GstElement*, gint, gpointer self)
    {
        static_cast<Pipeline*> (self)->readers.fetch_sub (1);
    }

    ~Pipeline()
    {
        if (pipeline != nullptr)
        {
            gst_element_set_state (pipeline, GST_STATE_NULL); // shmsink removes its socket
            gst_object_unref (pipeline);
        }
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
        const auto frameBytes = (guint) (w * h * 4);
        auto* caps = gst_caps_from_string (capsFor (w, h).toRawUTF8());
        if (caps == nullptr)
            return false;

        // Elements are made and set by property, never from a parsed text, so no part of the
        // server name or path can change what the pipeline does.
        pipeline = gst_pipeline_new ("frame-publisher");
        source = gst_element_factory_make ("appsrc", "frames");
        auto* sink = gst_element_factory_make ("shmsink", "shared-memory");

        bool ok = pipeline != nullptr && source != nullptr && sink != nullptr;
        if (ok)
        {
            gst_object_ref (source);
            g_object_set (source, "caps", caps, "format", GST_FORMAT_TIME, "is-live", TRUE,
                          "do-timestamp", TRUE, "block", FALSE, "max-buffers", (guint64) 2,
                          nullptr);
            gst_util_set_object_arg (G_OBJECT (source), "leaky-type", "downstream");

            socketPath.getParentDirectory().createDirectory();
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

        gst_caps_unref (caps);

        return ok
               && gst_element_set_state (pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }

    /** Copies a bottom-row-first RGBA image into a pooled buffer, top row first, and queues it. */
    void push (const juce::uint8* bottomUp)
    {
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
        for (int row = 0; row < height; ++row)
            std::memcpy (map.data + (size_t) row * rowBytes,
                         bottomUp + (size_t) (height - 1 - row) * rowBytes, rowBytes);

        gst_buffer_unmap (buffer, &map);
        gst_app_src_push_buffer (GST_APP_SRC (source), buffer); // takes the buffer
    }
};

//==============================================================================
// Two pixel-pack buffers: frame n is read into one while frame n - 1 is mapped from the other,
// so mapping never waits for a read that was just issued.
struct GStreamerTextureShare::ReadBack
{
    GLuint buffers[2] {};
    bool holdsFrame[2] {};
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

    /** Drops a frame read earlier, so a reader that connects later never gets a stale one. */
    void forget() { holdsFrame[0] = holdsFrame[1] = false; }

    /** Starts reading `texture` and hands the previous frame, when there is one, to `use`. */
    template<typename Use>
    void readAndCollect (GLuint texture, Use&& use)
    {
        glPixelStorei (GL_PACK_ALIGNMENT, 4);
        glBindBuffer (GL_PIXEL_PACK_BUFFER, buffers[next]);
        glBindTexture (GL_TEXTURE_2D, texture);
        glGetTexImage (GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture (GL_TEXTURE_2D, 0);
        holdsFrame[next] = true;

        const int previous = 1 - next;
        if (holdsFrame[previous])
        {
            glBindBuffer (GL_PIXEL_PACK_BUFFER, buffers[previous]);
            if (const auto* pixels = static_cast<const juce::uint8*> (
                    glMapBuffer (GL_PIXEL_PACK_BUFFER, GL_READ_ONLY)))
            {
                use (pixels);
                glUnmapBuffer (GL_PIXEL_PACK_BUFFER);
            }
            holdsFrame[previous] = false;
        }

        glBindBuffer (GL_PIXEL_PACK_BUFFER, 0);
        next = previous;
    }
};

//==============================================================================
GStreamerTextureShare::GStreamerTextureShare (const juce::String& name)
    : serverName (name)
{
}

GStreamerTextureShare::~GStreamerTextureShare()
{
    readBack.reset();
    pipeline.reset();
}

bool GStreamerTextureShare::wantsFrame() const
{
    // Without a pipeline, publish() is what starts it (and so creates the socket readers find).
    return pipeline == nullptr || pipeline->readers.load() > 0;
}

void GStreamerTextureShare::publish (GLuint texture, int width, int height)
{
    if (texture == 0 || width <= 0 || height <= 0)
        return;

    if (pipeline == nullptr || pipeline->width != width || pipeline->height != height)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (everFailed && now - lastFailureMs < retryAfterMs)
            return;

        readBack.reset();
        pipeline = std::make_unique<Pipeline>();
        if (! initialiseGStreamer()
            || ! pipeline->start (socketPathFor (serverName), width, height))
        {
            pipeline.reset();
            everFailed = true;
            lastFailureMs = now;
            return;
        }
        readBack = std::make_unique<ReadBack> (width, height);
    }

    if (pipeline->readers.load() <= 0)
    {
        readBack->forget();
        return;
    }

    readBack->readAndCollect (texture,
                              [this] (const juce::uint8* pixels) { pipeline->push (pixels); });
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

    juce::File folder ("/tmp");
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR");
        runtime != nullptr && juce::File::isAbsolutePath (runtime))
        if (juce::File (runtime).isDirectory())
            folder = juce::File (runtime);

    return folder.getChildFile (stem + ".shm");
}

juce::String GStreamerTextureShare::capsFor (int width, int height)
{
    return "video/x-raw,format=RGBA,width=" + juce::String (width) + ",height="
           + juce::String (height) + ",framerate=" + juce::String (framesPerSecond) + "/1";
}
