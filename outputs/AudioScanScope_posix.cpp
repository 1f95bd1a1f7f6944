#include "AudioScanScope.h"

// The audio systems here (ALSA, JACK, Core Audio) need nothing of a thread that scans.
AudioScanScope::AudioScanScope() = default;
AudioScanScope::~AudioScanScope() = default;
