// The URLs the workspace was asked to open, for the control API.
#pragma once

#include <string>

#include "app/recent.h"
#include "os/workspace.h"

namespace headless {

// The last URLs opened, in order, and how many were opened in all.
Recent<std::string>::View openedURLs();

} // namespace headless
