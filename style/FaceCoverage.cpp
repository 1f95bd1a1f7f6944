#include "FaceCoverage.h"

bool isPlainAscii (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}
