#include "SetListFiles.h"

#include "setlist/SetListFormat.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace setlist
{
namespace
{
int createNew (const juce::File& file)
{
    return ::open (file.getFullPathName().toRawUTF8(),
                   O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
}

juce::String errnoText()
{
    return juce::String (std::strerror (errno));
}
} // namespace

juce::File defaultSetListFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("ZorvaneViewer Set Lists");
}

juce::File setListFolderFor (const juce::String& configured)
{
    if (configured.isNotEmpty() && juce::File::isAbsolutePath (configured))
        return juce::File (configured);
    return defaultSetListFolder();
}

SetListFiles::SetListFiles (juce::File f) : folder (std::move (f)) {}

SetListFiles::~SetListFiles()
{
    if (csvFd >= 0)
        ::close (csvFd);
    if (textFd >= 0)
        ::close (textFd);
}

bool SetListFiles::open (juce::int64 firstStartMillis)
{
    if (! folder.isDirectory() && ! folder.createDirectory())
    {
        error = "Cannot make " + folder.getFullPathName();
        return false;
    }

    const auto base = format::fileBaseName (firstStartMillis);
    for (int n = 1; n < 1000; ++n)
    {
        const auto name = n == 1 ? base : base + " (" + juce::String (n) + ")";
        const auto csv = folder.getChildFile (name + ".csv");
        const auto text = folder.getChildFile (name + ".txt");
        if (csv.exists() || text.exists())
            continue;

        csvFd = createNew (csv);
        if (csvFd < 0)
        {
            if (errno == EEXIST)
                continue;
            error = "Cannot write " + csv.getFullPathName() + ": " + errnoText();
            return false;
        }
        textFd = createNew (text);
        if (textFd < 0)
        {
            error = "Cannot write " + text.getFullPathName() + ": " + errnoText();
            ::close (csvFd);
            csvFd = -1;
            csv.deleteFile();
            if (errno == EEXIST)
                continue;
            return false;
        }

        csvPath = csv;
        textPath = text;
        firstStart = firstStartMillis;
        opened = true;
        return true;
    }
    error = "No free file name in " + folder.getFullPathName();
    return false;
}

bool SetListFiles::writeAll (int fd, const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    auto left = text.getNumBytesAsUTF8();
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

bool SetListFiles::append (const Entry& entry)
{
    const bool first = ! opened;
    if (first && ! open (entry.startMillis))
        return false;

    // The header goes out with the first row in the same write.
    auto row = format::csvRow (entry, firstStart);
    if (first)
        row = format::csvHeader() + row;

    if (! writeAll (csvFd, row))
    {
        error = "Cannot write " + csvPath.getFullPathName() + ": " + errnoText();
        return false;
    }
    if (! writeAll (textFd, format::trackLine (entry, firstStart)))
    {
        error = "Cannot write " + textPath.getFullPathName() + ": " + errnoText();
        return false;
    }
    error.clear();
    return true;
}

} // namespace setlist
