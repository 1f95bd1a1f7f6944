#include "PrivateNetwork.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <string>
#include <vector>

namespace zvtest
{
// Under Wine the adapters are the network namespace's interfaces; on a real Windows machine there
// is always one that is not the loopback, so the tests that need this refuse to run there.
bool inPrivateNetworkNamespace()
{
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt)
    {
        buffer.resize (size);
        result = ::GetAdaptersAddresses (AF_UNSPEC, GAA_FLAG_INCLUDE_ALL_INTERFACES, nullptr,
                                         reinterpret_cast<IP_ADAPTER_ADDRESSES*> (buffer.data()), &size);
    }
    if (result != NO_ERROR)
        return false;

    bool loopback = false;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*> (buffer.data()); a != nullptr; a = a->Next)
    {
        if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
            loopback = true;
        else if (a->FriendlyName == nullptr || std::wstring (a->FriendlyName).rfind (L"zv", 0) != 0)
            return false;
    }
    return loopback;
}
} // namespace zvtest
