#pragma once

#include "outputs/touchengine/TouchEngineApi.h"

/** Gives a TouchEngine instance the GPU context it renders with. One backend serves one
    instance at a time; it is created, used and deleted by TouchEngineController::Impl. */
class TEGraphicsBackend
{
public:
    virtual ~TEGraphicsBackend() = default;

    /** Attaches a GPU context to `instance`; true on success.
        Called on TouchEngine's callback thread when the component has loaded. */
    virtual bool associate (zvte::TEInstance* instance) = 0;
};
