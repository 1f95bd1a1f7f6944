#pragma once

#include "Options.h"

#include <string>
#include <vector>

/** One synthetic track of the built-in playlist. Texts are UTF-8. */
struct Track
{
    std::string title;
    std::string artist; // may be empty
    std::string album;
    double bpm = 120.0; // tempo at pitch 0
    double lengthSeconds = 240.0;
    double firstBeatSeconds = 0.0; // where the first downbeat sits

    std::string filePath() const;
};

/** The playlist the decks play from, in load order: deck n starts with track n - 1. Some titles
    have non-ASCII characters, one track has an empty artist, tempos span 90-175 BPM. */
const std::vector<Track>& builtInPlaylist();

/** Identifier under which the waveform of `title` is sent: MD5 of the title, 32 lower-case hex
    digits, over the bytes `rule` selects. */
std::string payloadIdForTitle (const std::string& title, IdRule rule);
