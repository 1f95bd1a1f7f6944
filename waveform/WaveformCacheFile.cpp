#include "WaveformCacheFile.h"

juce::File getWaveformCacheFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support/ZorvaneViewer/cache");
}

juce::File getWaveformCacheFile (const juce::String& id)
{
    return getWaveformCacheFolder().getChildFile (id);
}

juce::File findWaveformCacheFile (const WaveformIds& ids)
{
    const auto primary = getWaveformCacheFile (ids.primary);
    if (primary.existsAsFile() || ! ids.hasAlternative())
        return primary;

    const auto alternative = getWaveformCacheFile (ids.alternative);
    return alternative.existsAsFile() ? alternative : primary;
}
