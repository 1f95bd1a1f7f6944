#include "ThreadName.h"

#include <windows.h>

#include <juce_core/juce_core.h>

void nameThisThread (const char* name) noexcept
{
    // SetThreadDescription exists from Windows 10 1607 on: looked up, so that older systems
    // simply keep unnamed threads.
    using SetDescription = HRESULT (WINAPI*) (HANDLE, PCWSTR);
    static const auto setDescription = reinterpret_cast<SetDescription> (reinterpret_cast<void*> (
        ::GetProcAddress (::GetModuleHandleW (L"kernel32.dll"), "SetThreadDescription")));
    if (setDescription == nullptr)
        return;
    try
    {
        const auto wide = juce::String (juce::CharPointer_UTF8 (name));
        setDescription (::GetCurrentThread(), wide.toWideCharPointer());
    }
    catch (...)
    {
    }
}
