// The parts failing now, as the header names them.

#include "log/Troubles.h"

#include <gtest/gtest.h>

TEST (Troubles, TheFirstRaisedIsNamedAndTheOthersCounted)
{
    EXPECT_EQ (troubles::summary(), "");

    troubles::raise ("cache", "Cache folder not responding");
    EXPECT_EQ (troubles::summary(), "Cache folder not responding");

    troubles::raise ("setlist", "Set list not written");
    troubles::raise ("audio", "No audio output");
    EXPECT_EQ (troubles::summary(), "Cache folder not responding +2 more");

    // Raised again: the same place in line, the newer text.
    troubles::raise ("cache", "Cache folder not responding (4 reads stuck)");
    EXPECT_EQ (troubles::current().front(), "Cache folder not responding (4 reads stuck)");

    troubles::clear ("cache");
    EXPECT_EQ (troubles::summary(), "Set list not written +1 more");
    troubles::clear ("cache"); // nothing to clear
    troubles::clear ("audio");
    troubles::clear ("setlist");
    EXPECT_EQ (troubles::summary(), "");
}
