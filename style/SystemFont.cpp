#include "SystemFont.h"

const juce::String& systemSansSerifTypefaceName()
{
    static const juce::String name (".AppleSystemUIFont");
    return name;
}

void setSystemSansSerifTypefaceName (juce::LookAndFeel& lookAndFeel)
{
#if JUCE_MAC || JUCE_IOS
    lookAndFeel.setDefaultSansSerifTypefaceName (systemSansSerifTypefaceName());
#else
    // Scanning the installed faces happens once; every look-and-feel asks the same question.
    static const bool installed =
        juce::Font::findAllTypefaceNames().contains (systemSansSerifTypefaceName());
    if (installed)
        lookAndFeel.setDefaultSansSerifTypefaceName (systemSansSerifTypefaceName());
#endif
}
