#pragma once

#include <winsock2.h> // before windows.h, which would bring the older winsock.h
#include <windows.h>

#include <juce_core/juce_core.h>

/** Windows' own words for a system or Winsock error number, as one clause (without the full stop
    and line end Windows ends its messages with), so that it reads like strerror's text in the
    lines and labels that show it. */
inline juce::String systemErrorText (unsigned long error)
{
    wchar_t* text = nullptr;
    const auto length = ::FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                              | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, (DWORD) error, 0, (LPWSTR) &text, 0, nullptr);
    if (length == 0 || text == nullptr)
        return "system error " + juce::String ((juce::int64) error);
    juce::String words (text, (size_t) length);
    ::LocalFree (text);
    words = words.trim();
    return words.endsWithChar ('.') ? words.dropLastCharacters (1) : words;
}
