#pragma once

// The application's four look-and-feel classes, each with a single instance through getInstance().
#include "style/MatrixToggleLookAndFeel.h"
#include "style/ReducedRoundButtonLookAndFeel.h"
#include "style/SidebarButtonLookAndFeel.h"
#include "style/SystemFont.h"
#include "style/ZorvaneLookAndFeel.h"
