#include "CogIcon.h"

namespace
{
// Eight-toothed cog with a round hole, filled black (even-odd), on a 48 x 48 view box.
constexpr const char* cogSvg =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48" width="48" height="48"><path fill="#000000" fill-rule="evenodd" d="M24.00 8.00 L28.10 3.40 L32.04 4.60 L32.89 10.70 L35.31 12.69 L41.46 12.33 L43.40 15.96 L39.69 20.88 L40.00 24.00 L44.60 28.10 L43.40 32.04 L37.30 32.89 L35.31 35.31 L35.67 41.46 L32.04 43.40 L27.12 39.69 L24.00 40.00 L19.90 44.60 L15.96 43.40 L15.11 37.30 L12.69 35.31 L6.54 35.67 L4.60 32.04 L8.31 27.12 L8.00 24.00 L3.40 19.90 L4.60 15.96 L10.70 15.11 L12.69 12.69 L12.33 6.54 L15.96 4.60 L20.88 8.31 Z M24 17 A7 7 0 1 0 24 31 A7 7 0 1 0 24 17 Z"/></svg>)svg";
} // namespace

std::unique_ptr<juce::Drawable> createCogIcon()
{
    if (auto xml = juce::parseXML (juce::String (cogSvg)))
        return juce::Drawable::createFromSVG (*xml);
    return nullptr;
}
