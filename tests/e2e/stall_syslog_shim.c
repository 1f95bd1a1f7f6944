/* Preloaded into the application (LD_PRELOAD) by the close-request scenario with a stalled
   system log: syslog() never returns, as when the log daemon has stopped reading and its socket's
   queue is full (the C library's send then blocks). Each stalled call appends one line to the
   file in ZV_STALL_LOG, when set. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

void syslog (int priority, const char* format, ...)
{
    (void) priority;
    (void) format;
    const char* log = getenv ("ZV_STALL_LOG");
    if (log != NULL)
    {
        int fd = open (log, O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0)
        {
            char line[64];
            int n = snprintf (line, sizeof line, "stalled %d\n", (int) gettid());
            (void) write (fd, line, (size_t) n);
            close (fd);
        }
    }
    for (;;)
        sleep (1000);
}
