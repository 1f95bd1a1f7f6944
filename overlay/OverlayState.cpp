/*
 * Turns a tick's snapshot into the JSON the overlay clients read: a full "state" message with
 * texts and set list, and a lighter "motion" message with only the decks' motion. Each text is
 * built the first time any thread asks for it, guarded by the snapshot's once_flag, and then kept
 * in the snapshot. The small append helpers write straight into one std::string with no JSON
 * library, and several of them leave their object open for the caller to finish.
 * SnapshotBuilder::make compares each tick with the one before it to decide whether `textVersion`
 * moves on, and reuses the earlier set-list pointer when the contents are equal.
 */
#include "OverlayState.h"

#include "setlist/SetListFormat.h"

#include <charconv>
#include <cmath>

namespace overlay
{
namespace
{
void appendNumber (std::string& out, double value)
{
    // JSON has no NaN or infinity, so a non-finite value becomes null and the message still
    // parses.
    if (! std::isfinite (value))
    {
        out += "null";
        return;
    }
    char buffer[32];
    // to_chars with no format writes the shortest text that reads back as the same double, and
    // that never needs 32 characters.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    out.append (buffer, result.ptr);
}

void appendInt (std::string& out, int64_t value)
{
    // The longest int64, "-9223372036854775808", is 20 characters, so 24 bytes always suffice.
    char buffer[24];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    out.append (buffer, result.ptr);
}

const char* stateName (feed::MotionState s)
{
    switch (s)
    {
        case feed::MotionState::playing: return "playing";
        case feed::MotionState::paused: return "paused";
        case feed::MotionState::stopped: return "stopped";
        // neverReceived, and any value the switch does not name, is sent as "none".
        case feed::MotionState::neverReceived: break;
    }
    return "none";
}

void appendMotion (std::string& out, const feed::MotionSnapshot& m)
{
    out += "{\"lastArrivalMicros\":";
    appendInt (out, m.lastArrivalMicros);
    out += ",\"moving\":";
    out += m.moving ? "true" : "false";
    out += ",\"referenceMicros\":";
    appendInt (out, m.referenceMicros);
    out += ",\"lineSeconds\":";
    appendNumber (out, m.lineSeconds);
    out += ",\"rate\":";
    appendNumber (out, m.rate);
    out += ",\"anchorMicros\":";
    appendInt (out, m.anchorMicros);
    out += ",\"offsetSeconds\":";
    appendNumber (out, m.offsetSeconds);
    out += ",\"fadeMicros\":";
    appendInt (out, m.fadeMicros);
    out += ",\"sampleSeconds\":";
    appendNumber (out, m.sampleSeconds);
    out += ",\"sampleNormalized\":";
    appendNumber (out, m.sampleNormalized);
    out += ",\"normalizedPerSecond\":";
    appendNumber (out, m.normalizedPerSecond);
    out += "}";
}

// Leaves the deck object open: stateJson adds the texts before closing it with "}", and motionJson
// closes it at once.
void appendDeckMotion (std::string& out, int deck, const DeckView& d)
{
    out += "{\"deck\":";
    appendInt (out, deck);
    out += ",\"bpm\":";
    appendNumber (out, d.bpm);
    out += ",\"beat\":";
    appendInt (out, d.beat);
    out += ",\"state\":\"";
    out += stateName (d.state);
    out += "\",\"motion\":";
    appendMotion (out, d.motion);
}

// Leaves the top-level object open; each caller appends its own fields and the closing "}".
void appendHead (std::string& out, const char* type, const Snapshot& s)
{
    out += "{\"type\":\"";
    out += type;
    out += "\",\"version\":";
    appendInt (out, (int64_t) s.textVersion);
    out += ",\"serverMicros\":";
    appendInt (out, s.nowMicros);
}
} // namespace

// Works on UTF-8 bytes. Bytes of 0x80 and above are copied as they are, so multi-byte characters
// pass through whole.
void appendJsonString (std::string& out, const juce::String& text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += (char) c;
        }
        else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7f)
        {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        else
            out += (char) c;
    }
    out += '"';
}

// Only a deck with a title counts as loaded, so an id left on an emptied deck is not found. The
// pointer points into this snapshot and stays valid as long as the snapshot does.
const WaveformIds* Snapshot::loadedWaveform (const juce::String& primary) const
{
    for (const auto& d : decks)
        if (d.title.isNotEmpty() && d.waveformIds.primary == primary)
            return &d.waveformIds;
    return nullptr;
}

const std::string& Snapshot::stateJson() const
{
    // The first caller builds the text and any concurrent caller waits for it. After that the
    // string never changes, so the returned reference holds for the snapshot's life.
    std::call_once (stateOnce,
                    [this]
                    {
                        auto& out = state;
                        out.reserve (2048);
                        appendHead (out, "state", *this);
                        out += ",\"live\":";
                        appendInt (out, liveDeck);
                        out += ",\"decks\":[";
                        for (size_t i = 0; i < decks.size(); ++i)
                        {
                            const auto& d = decks[i];
                            if (i > 0)
                                out += ",";
                            // Decks are numbered from 1, the same as `liveDeck`.
                            appendDeckMotion (out, (int) i + 1, d);
                            out += ",\"title\":";
                            appendJsonString (out, d.title);
                            out += ",\"artist\":";
                            appendJsonString (out, d.artist);
                            out += ",\"album\":";
                            appendJsonString (out, d.album);
                            out += ",\"waveform\":";
                            // A deck without a title sends an empty waveform id, which matches
                            // what loadedWaveform accepts.
                            appendJsonString (out, d.title.isEmpty() ? juce::String()
                                                                     : d.waveformIds.primary);
                            out += "}";
                        }
                        out += "],\"setList\":[";
                        // A null set list is written as an empty array.
                        const auto& entries = setList != nullptr ? *setList : setlist::Entries {};
                        // "since" counts from the first entry: entries starting at 1000 and 61000
                        // ms pass 0 and 60000 ms to sinceText.
                        const auto first = entries.empty() ? 0 : entries.front().startMillis;
                        for (size_t i = 0; i < entries.size(); ++i)
                        {
                            const auto& e = entries[i];
                            if (i > 0)
                                out += ",";
                            out += "{\"start\":";
                            appendJsonString (out, setlist::format::localIsoTime (e.startMillis));
                            out += ",\"since\":";
                            appendJsonString (out, setlist::format::sinceText (e.startMillis - first,
                                                                               false));
                            out += ",\"deck\":";
                            appendInt (out, e.deck);
                            out += ",\"title\":";
                            appendJsonString (out, e.title);
                            out += ",\"artist\":";
                            appendJsonString (out, e.artist);
                            out += ",\"album\":";
                            appendJsonString (out, e.album);
                            out += ",\"bpm\":";
                            appendNumber (out, e.bpm);
                            out += "}";
                        }
                        out += "]}";
                    });
    return state;
}

// Has no texts and no set list, but appendHead still writes the version, so a client can tell
// whether the texts it holds are current.
const std::string& Snapshot::motionJson() const
{
    std::call_once (motionOnce,
                    [this]
                    {
                        auto& out = motion;
                        out.reserve (1400);
                        appendHead (out, "motion", *this);
                        out += ",\"decks\":[";
                        for (size_t i = 0; i < decks.size(); ++i)
                        {
                            if (i > 0)
                                out += ",";
                            appendDeckMotion (out, (int) i + 1, decks[i]);
                            out += "}";
                        }
                        out += "]}";
                    });
    return motion;
}

SnapshotPtr SnapshotBuilder::make (int64_t nowMicros, int liveDeck,
                                   const std::array<DeckView, 4>& decks,
                                   std::shared_ptr<const setlist::Entries> setList)
{
    // Gives every snapshot a set list it can dereference, which the comparisons below depend on.
    if (setList == nullptr)
        setList = std::make_shared<const setlist::Entries>();

    auto next = std::make_shared<Snapshot>();
    next->nowMicros = nowMicros;
    // A value outside 1-4, such as 5, means no Live deck (0).
    next->liveDeck = liveDeck >= 1 && liveDeck <= 4 ? liveDeck : 0;
    next->decks = decks;

    // Equal pointers skip the deep comparison of the entries.
    bool textsChanged = last == nullptr || last->liveDeck != next->liveDeck
                        || (last->setList != setList && *last->setList != *setList);
    // When `last` is null, `textsChanged` is already true and the loop never dereferences it.
    for (size_t i = 0; i < decks.size() && ! textsChanged; ++i)
    {
        const auto& a = last->decks[i];
        const auto& b = decks[i];
        // Only texts and the waveform id count: changes of bpm, beat or motion leave the version
        // as it is.
        textsChanged = a.title != b.title || a.artist != b.artist || a.album != b.album
                       || a.waveformIds.primary != b.waveformIds.primary;
    }

    // Keeping the earlier pointer when the contents are equal lets the next tick's comparison stop
    // at the pointer check, for example when the Entries overload makes a new pointer on every
    // tick.
    next->setList = (last != nullptr && *last->setList == *setList) ? last->setList : setList;
    // The first snapshot gets version 1, so a builder snapshot never carries the default 0.
    next->textVersion = last == nullptr ? 1 : last->textVersion + (textsChanged ? 1 : 0);
    last = next;
    return next;
}

} // namespace overlay
