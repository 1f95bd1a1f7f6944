#include "PlainWaveformId.h"

bool isPlainWaveformId (const std::string& id)
{
    if (id.size() != 32)
        return false;
    for (char c : id)
        if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}
