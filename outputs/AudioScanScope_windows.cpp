#include "AudioScanScope.h"

#include <objbase.h>

AudioScanScope::AudioScanScope()
{
    // S_FALSE: the thread had joined already; it is still left once per join. A thread in the
    // single-threaded apartment (RPC_E_CHANGED_MODE) keeps it.
    const auto result = CoInitializeEx (nullptr, COINIT_MULTITHREADED);
    joined = result == S_OK || result == S_FALSE;
}

AudioScanScope::~AudioScanScope()
{
    if (joined)
        CoUninitialize();
}
