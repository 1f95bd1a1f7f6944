#include "AppendFile.h"

#include <windows.h>

namespace
{
HANDLE asHandle (intptr_t value)
{
    return reinterpret_cast<HANDLE> (value);
}
} // namespace

AppendFile::~AppendFile()
{
    close();
}

void AppendFile::close()
{
    if (handle != closed)
        ::CloseHandle (asHandle (handle));
    handle = closed;
}

AppendFile::Made AppendFile::make (const juce::File& file)
{
    close();
    // FILE_APPEND_DATA alone makes every write go to the end, as O_APPEND does.
    const auto h = ::CreateFileW (file.getFullPathName().toWideCharPointer(),
                                  FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
    {
        const auto error = ::GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Made::exists
                                                                           : Made::failed;
    }
    handle = reinterpret_cast<intptr_t> (h);
    return Made::made;
}

bool AppendFile::appendAndSync (const void* data, size_t size)
{
    if (handle == closed)
    {
        ::SetLastError (ERROR_INVALID_HANDLE);
        return false;
    }
    const auto* bytes = static_cast<const char*> (data);
    auto left = size;
    while (left > 0)
    {
        DWORD written = 0;
        const auto chunk = (DWORD) juce::jmin (left, (size_t) 1 << 30);
        if (! ::WriteFile (asHandle (handle), bytes, chunk, &written, nullptr) || written == 0)
            return false;
        bytes += written;
        left -= written;
    }
    return ::FlushFileBuffers (asHandle (handle)) != 0;
}

juce::String AppendFile::lastErrorText()
{
    const auto error = ::GetLastError();
    wchar_t* text = nullptr;
    const auto length = ::FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                              | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, (LPWSTR) &text, 0, nullptr);
    if (length == 0 || text == nullptr)
        return "system error " + juce::String ((int) error);
    juce::String words (text, (size_t) length);
    ::LocalFree (text);
    words = words.trim();
    return words.endsWithChar ('.') ? words.dropLastCharacters (1) : words;
}
