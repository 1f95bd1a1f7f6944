#include "WaveformCacheFile.h"

#include "main/AppDataFolder.h"

juce::File getWaveformCacheFolder()
{
    return getAppDataFolder().getChildFile ("cache");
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
