#pragma once

#include <juce_core/juce_core.h>

/** Every user setting of the program; a plain value, copied into the receiver thread and the
    settings window and handed back whole by the window. Nothing here is validated. */
struct Settings
{
    juce::String ipAddress { "127.0.0.1" }; // local address the feed receiver binds to
    bool listenMulticast = false;           // receiver also joins 239.0.0.1
    juce::uint16 port = 3650;               // deck feed UDP port
    juce::uint16 oscPort = 8000;            // OSC destination port; 0 means 8000
    bool sendOSC = false;
    bool syphonSpoutEnabled = true; // publish the four-deck frame
    bool touchEngineEnabled = false;
    juce::String oscIP { "127.0.0.1" }; // OSC destination host; empty means 127.0.0.1
    juce::String midiDevice;            // default MIDI output id, as last saved
    juce::String audioDevice;           // device manager state as XML text ("DEVICESETUP")
    juce::String toxFile;               // TouchDesigner component path
    double mtGain = 1.0;                // metronome gain (linear)

    // Beyond the settings file's original members; all off by default, so a file without them
    // behaves as before.
    bool sendOSCBeats = false;      // a message on every beat of each playing deck (with sendOSC)
    bool linkEnabled = false;       // lead an Ableton Link session from the Live deck
    bool linkStartStopSync = false; // the session starts and stops with the Live deck
    double linkLatencyMs = 0.0;     // positive: beats published earlier; within +-maxLinkLatencyMs

    // The overlay page server and the set list; both off by default.
    bool overlayEnabled = false;                // serve the overlay page and its live state
    juce::uint16 overlayPort = 8765;            // TCP port of the overlay server
    juce::String overlayListen { "127.0.0.1" }; // an IP address of this machine, or "0.0.0.0"
    bool setListEnabled = false;                // write the set list files
    int setListMinSeconds = 30;                 // play time that makes a track part of the set
    juce::String setListFolder;                 // empty: defaultSetListFolderName in Documents
    juce::String overlayKey;                    // required in URLs when not on loopback only
    bool nowPlayingEnabled = false;             // write now-playing.txt beside the set lists

    // Timecode for lighting consoles from the Live deck; every output off by default.
    double timecodeFps = 25.0;                            // 24, 25, 29.97 (drop-frame) or 30
    juce::String timecodeArtnetAddress;                   // "": off; an IPv4 address
    int timecodeLtcChannel = 0;                           // 0: off; 1-based output channel
    double timecodeLtcLevel = -18.0;                      // dBFS, within minLtcLevel..0
    juce::String timecodeMtcOutput;                       // "": off; the MIDI output's name
    juce::String timecodeDefaultStart { "01:00:00:00" };  // start of a track not in the table

    static constexpr double maxLinkLatencyMs = 100.0;
    static constexpr double minLtcLevel = -42.0; // libltc's 8-bit signal is one step there
    static constexpr int maxLtcChannel = 64;

    /** One of 24, 25, 29.97, 30: the nearest of them to `fps` within 0.005, else 25. */
    static double clampTimecodeFps (double fps)
    {
        for (double allowed : { 24.0, 25.0, 29.97, 30.0 })
            if (fps > allowed - 0.005 && fps < allowed + 0.005)
                return allowed;
        return 25.0;
    }

    /** `dB` within minLtcLevel..0; not a number gives -18. */
    static double clampLtcLevel (double dB)
    {
        if (! (dB == dB)) // NaN
            return -18.0;
        return dB < minLtcLevel ? minLtcLevel : (dB > 0.0 ? 0.0 : dB);
    }

    /** 0 (off) to maxLtcChannel. */
    static int clampLtcChannel (juce::int64 channel)
    {
        return channel < 0 ? 0 : (channel > maxLtcChannel ? maxLtcChannel : (int) channel);
    }
    static constexpr double maxMtGain = 4.0; // four times the samples' level: loud, not harmful
    static constexpr juce::uint16 defaultOscPort = 8000; // what an `oscPort` of 0 means

    /** `gain` within 0 to maxMtGain; anything that is not a number gives 0. Applied to what is
        typed, loaded and used, always on the double: a value from about 1e39 up is finite as a
        double but infinite as the 32-bit float the audio thread multiplies with. */
    static double clampMtGain (double gain)
    {
        if (! (gain == gain)) // NaN
            return 0.0;
        return gain < 0.0 ? 0.0 : (gain > maxMtGain ? maxMtGain : gain);
    }

    static constexpr int minSetListSeconds = 5, maxSetListSeconds = 600;

    /** `s` rounded and within minSetListSeconds..maxSetListSeconds; not a number gives 30. */
    static int clampSetListMinSeconds (double s)
    {
        if (! (s == s)) // NaN
            return 30;
        return s < minSetListSeconds ? minSetListSeconds
                                     : (s > maxSetListSeconds ? maxSetListSeconds : (int) (s + 0.5));
    }

    /** `ms` within +-maxLinkLatencyMs; anything that is not a number gives 0. */
    static double clampLinkLatencyMs (double ms)
    {
        if (! (ms == ms)) // NaN
            return 0.0;
        return ms < -maxLinkLatencyMs ? -maxLinkLatencyMs
                                      : (ms > maxLinkLatencyMs ? maxLinkLatencyMs : ms);
    }
};
