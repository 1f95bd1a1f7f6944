#include "TestEnvironment.h"

#include "main/AppDataFolder.h"

namespace zvtest
{
juce::File temporaryHome()
{
    // On Windows the test main names it in ZV_TEST_HOME (the user's folders follow it there).
    if (const auto named = juce::SystemStats::getEnvironmentVariable ("ZV_TEST_HOME", {}); named.isNotEmpty())
        return juce::File (named);
    return juce::File ("~").getFullPathName();
}

juce::File appSupportFolder()
{
    // The program's own answer: HOME is the temporary one here. The folder's name itself is
    // checked against the real program by the application tests (tests/app).
    return getAppDataFolder();
}

void clearTemporaryHome()
{
    for (const auto& child :
         temporaryHome().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        child.deleteRecursively();
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

juce::File executableFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}
} // namespace zvtest
