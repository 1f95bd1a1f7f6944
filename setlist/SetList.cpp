#include "SetList.h"

#include <algorithm>

namespace setlist
{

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

        if (in.playing)
        {
            if (st.wasPlaying)
                st.playedMicros += std::max<int64_t> (0, steadyMicros - st.lastMicros);
            else if (! st.started)
            {
                st.started = true;
                st.startMillis = wallMillis;
            }
        }
        st.wasPlaying = in.playing;
        st.lastMicros = steadyMicros;

        if (! st.entered && st.started && st.playedMicros >= minMicros && in.title.isNotEmpty())
        {
            st.entered = true;
            Entry e { st.startMillis, (int) i + 1, in.title, in.artist, in.album, in.bpm };
            added.push_back (e);
            all.push_back (std::move (e));
        }
    }

    return added;
}

} // namespace setlist
