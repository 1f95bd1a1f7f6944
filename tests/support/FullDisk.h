#pragma once

#include <csignal>
#include <sys/resource.h>

namespace zvtest
{
/** While it lives, this process cannot make any file longer than `maxBytes`: writes beyond that
    come up short, as on a full disk (root included, which a real full disk would not stop), and
    SIGXFSZ is ignored so the process survives them. Restores the limit and the handler on
    destruction. `isActive()` is false when the limit could not be set. */
class ScopedFullDisk
{
public:
    explicit ScopedFullDisk (rlim_t maxBytes)
    {
        if (getrlimit (RLIMIT_FSIZE, &previous) != 0)
            return;
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit tiny = previous;
        tiny.rlim_cur = maxBytes;
        active = setrlimit (RLIMIT_FSIZE, &tiny) == 0;
    }

    ~ScopedFullDisk()
    {
        if (active)
            setrlimit (RLIMIT_FSIZE, &previous);
        if (previousHandler != SIG_ERR)
            std::signal (SIGXFSZ, previousHandler);
    }

    bool isActive() const { return active; }

    ScopedFullDisk (const ScopedFullDisk&) = delete;
    ScopedFullDisk& operator= (const ScopedFullDisk&) = delete;

private:
    rlimit previous {};
    void (*previousHandler) (int) = SIG_ERR;
    bool active = false;
};
} // namespace zvtest
