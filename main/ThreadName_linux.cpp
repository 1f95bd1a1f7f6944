#include "ThreadName.h"

#include <cstring>
#include <pthread.h>

void nameThisThread (const char* name) noexcept
{
    char shortened[16] = {}; // Linux refuses longer names instead of cutting them
    std::strncpy (shortened, name, sizeof (shortened) - 1);
    ::pthread_setname_np (::pthread_self(), shortened);
}
