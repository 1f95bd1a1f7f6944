#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/** A file this program makes new and only ever appends to, each append reaching the disk before
    it returns (fdatasync on Linux, FlushFileBuffers on Windows), so that a crash or a power cut
    loses at most the append in progress. Others may read it meanwhile.

    Blocking (disk): [worker thread] only. Not thread-safe. One implementation per platform
    (AppendFile_posix.cpp, AppendFile_windows.cpp). */
class AppendFile
{
public:
    enum class Made
    {
        made,
        exists, // something is at the name already: nothing was changed
        failed
    };

    AppendFile() = default;
    ~AppendFile();

    /** Makes `file` new (never opening what is there); closes a file made before. */
    Made make (const juce::File& file);

    /** Writes all `size` bytes at the end and waits until they are on the disk. */
    bool appendAndSync (const void* bytes, size_t size);

    bool isOpen() const { return handle != closed; }
    void close();

    /** The system's words for why the last call failed, on this thread. */
    static juce::String lastErrorText();

private:
    static constexpr intptr_t closed = -1;
    intptr_t handle = closed; // a descriptor or a HANDLE

    JUCE_DECLARE_NON_COPYABLE (AppendFile)
};
