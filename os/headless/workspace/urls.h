// The URLs the workspace was asked to open, for the control API.
#pragma once

#include <string>
#include <vector>

#include "os/workspace.h"

namespace headless {

// Every URL opened so far, in order.
std::vector<std::string> openedURLs();

} // namespace headless
