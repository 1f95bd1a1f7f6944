/* Preloaded into the application by the end-to-end fault test (LD_PRELOAD): a lookup of the
   host name in ZV_SLOW_HOST takes ZV_SLOW_SECONDS (default 3) and then answers 127.0.0.1, so
   the test's OSC receiver on loopback gets what is sent there. No real name lookup is made for
   that name; every other lookup goes to the C library unchanged. Each slow lookup appends one
   line to the file in ZV_SLOW_LOG, when set. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*getaddrinfo_function) (const char*, const char*, const struct addrinfo*,
                                     struct addrinfo**);

int getaddrinfo (const char* node, const char* service, const struct addrinfo* hints,
                 struct addrinfo** result)
{
    static getaddrinfo_function real;
    if (real == NULL)
        real = (getaddrinfo_function) dlsym (RTLD_NEXT, "getaddrinfo");

    const char* slow = getenv ("ZV_SLOW_HOST");
    if (node != NULL && slow != NULL && strcmp (node, slow) == 0)
    {
        const char* seconds = getenv ("ZV_SLOW_SECONDS");
        const char* log = getenv ("ZV_SLOW_LOG");
        if (log != NULL)
        {
            int fd = open (log, O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0)
            {
                (void) write (fd, "lookup\n", 7);
                close (fd);
            }
        }
        sleep (seconds != NULL ? (unsigned) atoi (seconds) : 3u);
        node = "127.0.0.1";
    }
    return real (node, service, hints, result);
}
