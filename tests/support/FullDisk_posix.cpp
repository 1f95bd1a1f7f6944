#include "FullDisk.h"

#include <csignal>
#include <sys/resource.h>

namespace zvtest
{
struct ScopedFullDisk::State
{
    rlimit previous {};
    void (*previousHandler) (int) = SIG_ERR;
    bool active = false;
};

ScopedFullDisk::ScopedFullDisk (std::int64_t maxBytes)
    : state (std::make_unique<State>())
{
    if (getrlimit (RLIMIT_FSIZE, &state->previous) != 0)
        return;
    state->previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit tiny = state->previous;
    tiny.rlim_cur = (rlim_t) maxBytes;
    state->active = setrlimit (RLIMIT_FSIZE, &tiny) == 0;
}

ScopedFullDisk::~ScopedFullDisk()
{
    if (state->active)
        setrlimit (RLIMIT_FSIZE, &state->previous);
    if (state->previousHandler != SIG_ERR)
        std::signal (SIGXFSZ, state->previousHandler);
}

bool ScopedFullDisk::isActive() const
{
    return state->active;
}
} // namespace zvtest
