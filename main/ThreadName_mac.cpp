#include "ThreadName.h"

#include <pthread.h>

void nameThisThread (const char* name) noexcept
{
    ::pthread_setname_np (name); // macOS names only the calling thread
}
