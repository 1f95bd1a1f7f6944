#pragma once

/** Held by a thread of ours (not the message thread) for as long as it scans or probes audio
    devices, from its top. On Windows the thread joins COM's multithreaded apartment: WASAPI lists
    no device at all to a thread that has not, and says nothing. Elsewhere it does nothing. One
    implementation per platform (AudioScanScope_windows.cpp, _posix.cpp). */
class AudioScanScope
{
public:
    AudioScanScope();
    ~AudioScanScope();
    AudioScanScope (const AudioScanScope&) = delete;
    AudioScanScope& operator= (const AudioScanScope&) = delete;

private:
    bool joined = false;
};
