#include "main/MainComponent.h"
#include <gtest/gtest.h>
