#include "AppDataFolder.h"
#include "UserFolders.h"

juce::File getAppDataFolder()
{
    return userApplicationDataFolder()
        .getChildFile ("Application Support/ZorvaneViewer");
}
