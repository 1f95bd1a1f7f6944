#include "AppendFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

AppendFile::~AppendFile()
{
    close();
}

void AppendFile::close()
{
    if (handle != closed)
        ::close ((int) handle);
    handle = closed;
}

AppendFile::Made AppendFile::make (const juce::File& file)
{
    close();
    const int fd = ::open (file.getFullPathName().toRawUTF8(),
                           O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno == EEXIST ? Made::exists : Made::failed;
    handle = fd;
    return Made::made;
}

bool AppendFile::appendAndSync (const void* data, size_t size)
{
    if (handle == closed)
    {
        errno = EBADF;
        return false;
    }
    const auto fd = (int) handle;
    const auto* bytes = static_cast<const char*> (data);
    auto left = size;
    while (left > 0)
    {
        const auto n = ::write (fd, bytes, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        left -= (size_t) n;
    }
    return ::fdatasync (fd) == 0;
}

juce::String AppendFile::lastErrorText()
{
    return juce::String (std::strerror (errno));
}
