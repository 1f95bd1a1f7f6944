/* Preloaded into a test (LD_PRELOAD): while the file named by ZV_NO_THREADS_FILE exists, every
   pthread_create fails with EAGAIN, as when the system has no thread to spare (a process limit,
   no memory for a stack). Root is exempt from the process limit, so a test cannot make that
   happen otherwise. Every other call goes to the C library unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

typedef int (*create_function) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);

int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*start) (void*),
                    void* argument)
{
    const char* flag = getenv ("ZV_NO_THREADS_FILE");
    if (flag != NULL && flag[0] != '\0' && access (flag, F_OK) == 0)
        return EAGAIN;
    static create_function real;
    if (real == NULL)
        real = (create_function) dlsym (RTLD_NEXT, "pthread_create");
    return real (thread, attributes, start, argument);
}
