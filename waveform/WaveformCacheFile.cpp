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
