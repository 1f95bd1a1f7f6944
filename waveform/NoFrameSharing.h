#pragma once

#include "waveform/TextureShare.h"

/** The publisher of a build that cannot share frames: it never wants one, so the compositor
    draws nothing for it. */
class NoFrameSharing : public TextureShare
{
public:
    bool providesTarget() const override { return false; }
    bool wantsFrame() override { return false; }
    bool publishUnchanged() override { return true; }
};
