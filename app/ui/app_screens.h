#pragma once

#include "startup/screen_registry.h"

#include <memory>

namespace vantrell {

// Every screen of the program: the two window roots and one page per route.
std::shared_ptr<ScreenRegistry> appScreens();

}  // namespace vantrell
