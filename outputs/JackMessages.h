#pragma once

/** libjack writes its error and info messages to standard error on its own: dozens of lines
    ("Cannot connect to server socket ...") each time the audio devices are scanned while no
    JACK server runs. These helpers route both kinds of message through us, so that they are
    dropped while we probe for devices and written as libjack would write them otherwise.

    libjack is loaded at run time, as the audio device layer loads it; without it (and on
    Windows, whose build has no JACK) there is nothing to route and every call here does
    nothing. Any thread. One implementation per platform (JackMessages_linux.cpp, _windows.cpp). */
namespace JackMessages
{
/** Routes libjack's error and info messages through us (once per process). */
void install();

/** While at least one of these exists (on any thread), libjack's messages are dropped. */
class ScopedQuiet
{
public:
    ScopedQuiet();
    ~ScopedQuiet();
    ScopedQuiet (const ScopedQuiet&) = delete;
    ScopedQuiet& operator= (const ScopedQuiet&) = delete;
};

/** Messages dropped so far. */
int droppedCount();
} // namespace JackMessages
