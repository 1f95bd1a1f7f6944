// What the main component's rules write to the log: the feed's story and the settings an apply
// changed.

#include "LogCapture.h"
#include "main/FeedHealthLog.h"
#include "main/SettingsChanges.h"

#include <gtest/gtest.h>

namespace
{
juce::String textOf (const juce::String& line)
{
    return line.fromFirstOccurrenceOf (" ", false, false);
}
} // namespace

TEST (FeedHealthLog, ChangesOfStateAndDecksAreWrittenOnceEach)
{
    LogCapture capture;
    feedhealth::FeedHealthLog log;
    const std::array<int64_t, 4> none { -1, -1, -1, -1 };
    log.observe ("Opening 127.0.0.1:3650", none);
    log.observe (juce::String::fromUTF8 ("Listening on 127.0.0.1:3650 \xc2\xb7 0 decks \xc2\xb7 0 msg/s"), none);
    // Rates change at every update: not an event.
    log.observe ("Listening on 127.0.0.1:3650 \xc2\xb7 2 decks \xc2\xb7 61 msg/s", { 1000, 2000, -1, -1 });
    log.observe ("Listening on 127.0.0.1:3650 \xc2\xb7 2 decks \xc2\xb7 62 msg/s", { 1000, 2000, -1, -1 });
    log.observe ("Listening on 127.0.0.1:3650 \xc2\xb7 1 decks \xc2\xb7 30 msg/s", { 1000, 3100000, -1, -1 });
    log.observe ("No feed on 127.0.0.1:3650 for 3 s", { 3200000, 3300000, -1, -1 });
    log.observe ("No feed on 127.0.0.1:3650 for 4 s", { 4200000, 4300000, -1, -1 });
    log.observe ("Cannot listen on 127.0.0.1:3650: in use by another program", { 9000000, 9000000, -1, -1 });

    juce::StringArray texts;
    for (const auto& line : capture.lines())
        texts.add (textOf (line));
    const juce::String expected[] = {
                          "feed: Opening 127.0.0.1:3650",
                          juce::String::fromUTF8 ("feed: Listening on 127.0.0.1:3650 \xc2\xb7 0 decks \xc2\xb7 0 msg/s"),
                          "feed: Deck 1 is sending",
                          "feed: Deck 2 is sending",
                          "feed: Deck 2 has sent nothing for 3 s",
                          "feed: No feed on 127.0.0.1:3650 for 3 s",
                          "feed: Deck 1 has sent nothing for 3 s",
                          "feed: Cannot listen on 127.0.0.1:3650: in use by another program",
                      };
    EXPECT_EQ (texts, juce::StringArray (expected, (int) std::size (expected))) << texts.joinIntoString ("\n");
}

TEST (SettingsChanges, NamesTheKeysThatChangedNeverTheirValues)
{
    Settings before;
    auto after = before;
    EXPECT_TRUE (changedSettingsKeys (before, after).isEmpty());

    after.oscPort = (juce::uint16) (before.oscPort + 1);
    after.overlayKey = "0123456789abcdef0123456789abcdef";
    after.setListEnabled = ! before.setListEnabled;
    const auto changed = changedSettingsKeys (before, after);
    EXPECT_EQ (changed.size(), 3) << changed.joinIntoString (", ");
    EXPECT_TRUE (changed.contains ("oscPort"));
    EXPECT_TRUE (changed.contains ("overlayKey"));
    EXPECT_TRUE (changed.contains ("setListEnabled"));
    EXPECT_FALSE (changed.joinIntoString (",").contains ("0123456789abcdef"));
}
