/* Preloaded into the application by the stalled-disk scenarios (LD_PRELOAD): an open of any path
   that contains ZV_STALL_PATH never returns, as on a network or USB disk that stopped answering
   (a blocking open, whatever flags the program passes), or returns only after ZV_STALL_SECONDS
   seconds when that is set. Each stalled open appends one line to
   the file in ZV_STALL_LOG, when set. Every other open goes to the C library unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Returns at once unless ZV_STALL_PATH is set, non-empty and a substring of path. The empty check
   matters because every path contains the empty string. */
static void stall_if_matching (const char* path)
{
    const char* stalled = getenv ("ZV_STALL_PATH");
    if (path == NULL || stalled == NULL || stalled[0] == '\0' || strstr (path, stalled) == NULL)
        return;

    const char* log = getenv ("ZV_STALL_LOG");
    if (log != NULL)
    {
        typedef int (*open_function) (const char*, int, ...);
        /* The log is opened through the next open found by dlsym, not the open defined here, so
           writing the log never runs the stall check on its own path. */
        open_function real_open = (open_function) dlsym (RTLD_NEXT, "open");
        int fd = real_open (log, O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0)
        {
            char line[64];
            /* The line carries the thread id, so a test can tell which thread was caught. */
            int n = snprintf (line, sizeof line, "stalled %d\n", (int) gettid());
            (void) write (fd, line, (size_t) n);
            close (fd);
        }
    }
    const char* seconds = getenv ("ZV_STALL_SECONDS");
    if (seconds != NULL && atoi (seconds) > 0)
    {
        /* A disk that answers late: the open goes on after that many seconds. */
        unsigned left = (unsigned) atoi (seconds);
        /* sleep returns the seconds still left when a signal cuts it short, so the loop waits
           until the full delay has passed. */
        while (left > 0)
            left = sleep (left);
        return;
    }
    /* A non-numeric or zero ZV_STALL_SECONDS makes atoi give 0, which also lands here: the stall
       is then endless. */
    for (;;)
        sleep (1000);
}

static mode_t mode_argument (int flags, va_list args)
{
    /* A mode argument is passed only with O_CREAT or O_TMPFILE, so it is read only then. It is
       read as int because mode_t is promoted in variadic calls. */
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t) va_arg (args, int) : 0;
}

/* Each wrapper reads the optional mode before stalling, then forwards path, flags and mode to the
   next definition of the same name, looked up once and kept in a static. */
#define FORWARD_OPEN(name)                                                                     \
    int name (const char* path, int flags, ...)                                                \
    {                                                                                          \
        va_list args;                                                                          \
        va_start (args, flags);                                                                \
        mode_t mode = mode_argument (flags, args);                                             \
        va_end (args);                                                                         \
        stall_if_matching (path);                                                              \
        typedef int (*function) (const char*, int, ...);                                       \
        static function real;                                                                  \
        if (real == NULL)                                                                      \
            real = (function) dlsym (RTLD_NEXT, #name);                                        \
        return real (path, flags, mode);                                                       \
    }

#define FORWARD_OPENAT(name)                                                                   \
    int name (int dir, const char* path, int flags, ...)                                       \
    {                                                                                          \
        va_list args;                                                                          \
        va_start (args, flags);                                                                \
        mode_t mode = mode_argument (flags, args);                                             \
        va_end (args);                                                                         \
        stall_if_matching (path);                                                              \
        typedef int (*function) (int, const char*, int, ...);                                  \
        static function real;                                                                  \
        if (real == NULL)                                                                      \
            real = (function) dlsym (RTLD_NEXT, #name);                                        \
        return real (dir, path, flags, mode);                                                  \
    }

/* All four open variants are wrapped, so a matching path stalls whichever of them the caller uses. */
FORWARD_OPEN (open)
FORWARD_OPEN (open64)
FORWARD_OPENAT (openat)
FORWARD_OPENAT (openat64)

typedef FILE* (*fopen_function) (const char*, const char*);

/* fopen is wrapped as well, since it may reach the C library's internal open without passing
   through the open defined here. */
FILE* fopen (const char* path, const char* mode)
{
    stall_if_matching (path);
    static fopen_function real;
    if (real == NULL)
        real = (fopen_function) dlsym (RTLD_NEXT, "fopen");
    return real (path, mode);
}

/* fopen64 has fopen's function type and is wrapped the same way. */
FILE* fopen64 (const char* path, const char* mode)
{
    stall_if_matching (path);
    static fopen_function real;
    if (real == NULL)
        real = (fopen_function) dlsym (RTLD_NEXT, "fopen64");
    return real (path, mode);
}
