#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zvtest
{
/** A reader of a GStreamer shmsink socket that speaks its protocol itself instead of shmsrc, so
    that a test decides when each buffer is acknowledged (shmsrc acknowledges as soon as its
    pipeline lets go, at a moment no test controls). The commands are shmpipe's: a fixed-size
    record {type, area id, payload}; the writer announces its shared-memory area (followed by
    the area's name) and then each buffer by its offset in that area; the reader acknowledges a
    buffer by its offset. */
class ShmProtocolReader
{
public:
    struct Buffer
    {
        int area = 0;
        unsigned long offset = 0, size = 0;
    };

    explicit ShmProtocolReader (const juce::File& socket)
    {
        fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, socket.getFullPathName().toRawUTF8(),
                      sizeof (address.sun_path) - 1);
        if (fd >= 0
            && ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            ::close (fd);
            fd = -1;
        }
    }

    ~ShmProtocolReader()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool connected() const { return fd >= 0; }

    /** The next buffer announced within `timeoutMs` (area announcements are taken on the way),
        not acknowledged yet. */
    std::optional<Buffer> next (int timeoutMs = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (fd >= 0)
        {
            Command command {};
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= end || ! receive (&command, sizeof (command), (int) (end - now)))
                return std::nullopt;
            if (command.type == newArea)
            {
                std::vector<char> name (command.payload.area.pathSize);
                if (! receive (name.data(), name.size(), timeoutMs))
                    return std::nullopt;
            }
            else if (command.type == newBuffer)
            {
                return Buffer { command.areaId, command.payload.buffer.offset,
                                command.payload.buffer.size };
            }
        }
        return std::nullopt;
    }

    /** Tells the writer this reader is done with `buffer`. */
    bool acknowledge (const Buffer& buffer)
    {
        Command command {};
        command.type = ackBuffer;
        command.areaId = buffer.area;
        command.payload.ack.offset = buffer.offset;
        return fd >= 0
               && ::send (fd, &command, sizeof (command), MSG_NOSIGNAL) == (ssize_t) sizeof (command);
    }

private:
    // shmpipe.c's struct CommandBuffer.
    struct Command
    {
        unsigned int type;
        int areaId;
        union
        {
            struct
            {
                size_t size;
                unsigned int pathSize;
            } area;
            struct
            {
                unsigned long offset;
                unsigned long size;
            } buffer;
            struct
            {
                unsigned long offset;
            } ack;
        } payload;
    };
    static constexpr unsigned int newArea = 1, newBuffer = 3, ackBuffer = 4;

    bool receive (void* into, size_t bytes, int timeoutMs)
    {
        auto* p = static_cast<char*> (into);
        while (bytes > 0)
        {
            pollfd waiting { fd, POLLIN, 0 };
            if (::poll (&waiting, 1, timeoutMs) <= 0)
                return false;
            const auto got = ::recv (fd, p, bytes, 0);
            if (got <= 0)
                return false;
            p += got;
            bytes -= (size_t) got;
        }
        return true;
    }

    int fd = -1;
};
} // namespace zvtest
