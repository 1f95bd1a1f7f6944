/*
 * Holds the fixed twelve-track playlist and builds a file path for each track. It also derives the
 * hex identifier under which a title's waveform is sent, by hashing either all of the title's
 * UTF-8 bytes or only as many leading bytes as the title has code points.
 */
#include "Playlist.h"

#include <juce_cryptography/juce_cryptography.h>

std::string Track::filePath() const
{
    // An empty artist falls back to a placeholder folder name, so the path never has an empty
    // directory segment.
    return "/Users/dj/Music/" + (artist.empty() ? std::string ("Unknown Artist") : artist) + "/"
           + title + ".flac";
}

const std::vector<Track>& builtInPlaylist()
{
    // A function-local static is built once, on the first call, so the returned reference stays
    // valid for the rest of the program.
    static const std::vector<Track> tracks {
        { "Midnight Circuit", "Nova Vale", "Lights Out", 124.0, 312.0, 0.12 },
        { u8"Café del Río", u8"Los Hermanos Ñú", "Sol y Sombra", 98.0, 245.0, 0.31 },
        { u8"Übergang", "", u8"Berliner Nächte", 132.0, 380.0, 0.05 },
        { u8"東京 Drift", "Kaito Mirai", "Neon Sakura", 174.0, 225.0, 0.20 },
        { "Northern Lights", "Aurora Fields", "Polar", 118.0, 280.0, 0.08 },
        { u8"Μέλισσα", "Eleni Sky", "Aegean Nights", 105.0, 262.0, 0.44 },
        { "Deep Pressure", "Subframe", "Low End Theory", 140.0, 330.0, 0.02 },
        { u8"Crème Brûlée", u8"Zoë & the Métronomes", "Dessert Course", 112.0, 218.0, 0.15 },
        { "Paradox Engine", "Circuit Saints", "Machines", 128.0, 355.0, 0.00 },
        { u8"Ça Plane Pour Nous", "Les Voyageurs", u8"Été Indien", 122.0, 236.0, 0.27 },
        { "Slow Motion Sunrise", "Harbour Lights", "Dawn Sessions", 92.0, 299.0, 0.36 },
        { u8"Jungle Fever № 9", "Breakbeat Society", "Amen Brother", 172.0, 270.0, 0.09 },
    };
    return tracks;
}

std::string payloadIdForTitle (const std::string& title, IdRule rule)
{
    // By default every byte of the title is hashed.
    size_t bytes = title.size();
    if (rule == IdRule::codePoints)
    {
        // Count UTF-8 lead bytes: every byte that is not a continuation byte starts a code point.
        bytes = 0;
        for (unsigned char c : title)
            if ((c & 0xc0) != 0x80)
                ++bytes;
    }
    // With codePoints the count replaces the length, but hashing still starts at the first byte.
    // "Café" has 5 bytes and 4 code points, so only its first 4 bytes are hashed.
    return juce::MD5 (title.data(), bytes).toHexString().toStdString();
}
