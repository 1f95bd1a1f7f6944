#include "SetList.h"

#include <algorithm>

namespace setlist
{

void insertInStartOrder (Entries& entries, const Entry& entry)
{
    const auto at = std::upper_bound (entries.begin(), entries.end(), entry,
                                      [] (const Entry& a, const Entry& b)
                                      { return a.startMillis < b.startMillis; });
    entries.insert (at, entry);
}

const Entries& SetList::update (const std::array<DeckInput, 4>& decks, int64_t steadyMicros,
                                juce::int64 wallMillis)
{
    added.clear();

    for (size_t i = 0; i < decks.size(); ++i)
    {
        const auto& in = decks[i];
        auto& st = states[i];

        if (in.trackChanged)
            st = DeckState {};

        if (in.playing && st.wasPlaying)
            st.playedMicros += std::max<int64_t> (0, steadyMicros - st.lastMicros);
        st.wasPlaying = in.playing;
        st.lastMicros = steadyMicros;

        if (! st.entered && in.playing && in.stretchStartMicros != 0
            && st.playedMicros >= minMicros && in.title.isNotEmpty())
        {
            st.entered = true;
            const auto startMillis =
                wallMillis - std::max<int64_t> (0, steadyMicros - in.stretchStartMicros) / 1000;
            Entry e { startMillis, (int) i + 1, in.title, in.artist, in.album, in.bpm };
            added.push_back (e);
            all.push_back (std::move (e));
        }
    }

    return added;
}

} // namespace setlist
