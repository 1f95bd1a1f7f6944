// Threads that decoded datagrams end, again and again, as the receive thread does when the listen
// port changes and when the program quits; the heaps must be intact afterwards. Under MinGW a
// `thread_local` object's destructor runs after its storage was freed, so any such state left in
// the decoder corrupts the heap at thread exit: these cases fail (or crash) with it.
#include "feed/FeedProtocol.h"
#include "feed/msgpack/MsgPack.h"
#include "feed/msgpack/MsgPackKeyCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

using msgpack11::MsgPack;

namespace
{
/** Every heap of the process (the C library's among them) passes the system's own check. */
bool heapsAreIntact()
{
    std::vector<HANDLE> heaps (64);
    const auto count = GetProcessHeaps ((DWORD) heaps.size(), heaps.data());
    if (count == 0 || count > heaps.size())
        return false;
    for (DWORD i = 0; i < count; ++i)
        if (! HeapValidate (heaps[i], 0, nullptr))
            return false;
    return true;
}

void fixstr (std::vector<uint8_t>& out, const std::string& text)
{
    out.push_back ((uint8_t) (0xa0 | text.size()));
    out.insert (out.end(), text.begin(), text.end());
}

/** A deck-state datagram (type 1): a map of short keys, as a sender writes them. */
std::vector<uint8_t> deckState (int deck)
{
    const std::vector<std::string> keys { "Pitch", "Position", "BPM", "Deck", "Beat", "Length" };
    std::vector<uint8_t> out { 1, (uint8_t) (0x80 | keys.size()) };
    for (const auto& key : keys)
    {
        fixstr (out, key);
        out.push_back ((uint8_t) (key == "Deck" ? deck : 7));
    }
    return out;
}

constexpr int threadRounds = 150;

TEST (DecoderThreadExit, ThreadsThatDecodedEndWithTheHeapIntact)
{
    ASSERT_TRUE (heapsAreIntact());
    const auto datagram = deckState (2);
    const std::vector<uint8_t> map (datagram.begin() + 1, datagram.end());

    for (int round = 0; round < threadRounds; ++round)
    {
        int decodedDeck = 0;
        std::thread receiver (
            [&]
            {
                // The receive thread's own decoding state, as the receiver keeps it.
                feed::DatagramEffect effect;
                msgpack11::KeyCache keys;
                for (int i = 0; i < 3; ++i)
                    feed::dispatchDatagram (datagram.data(), datagram.size(), effect, keys);
                decodedDeck = effect.deck.deck;

                // And the plain decoder, as the cache worker and the tools use it.
                std::string error;
                const auto value = MsgPack::parse (map.data(), map.size(), error);
                if (! error.empty() || value["Deck"].int32_value() != 2)
                    decodedDeck = -1;
            });
        receiver.join();
        ASSERT_EQ (decodedDeck, 2) << "round " << round;

        // Memory of the sizes the decoder used, taken and written after the thread ended.
        std::vector<std::unique_ptr<std::string>> after;
        for (int i = 0; i < 64; ++i)
            after.push_back (std::make_unique<std::string> (16 + (size_t) i, 'x'));
        ASSERT_TRUE (heapsAreIntact()) << "after round " << round;
    }
}

TEST (DecoderThreadExit, ManyDecodingThreadsEndingTogetherLeaveTheHeapIntact)
{
    const auto datagram = deckState (3);
    for (int round = 0; round < threadRounds / 10; ++round)
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back (
                [&]
                {
                    feed::DatagramEffect effect;
                    msgpack11::KeyCache keys;
                    feed::dispatchDatagram (datagram.data(), datagram.size(), effect, keys);
                    std::string error;
                    MsgPack::parse (datagram.data() + 1, datagram.size() - 1, error);
                });
        for (auto& thread : threads)
            thread.join();
        ASSERT_TRUE (heapsAreIntact()) << "after round " << round;
    }
}
} // namespace
