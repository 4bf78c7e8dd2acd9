// The notice banner: one line of the host's text in a thin strip near the
// top of the main screen, above every window, letting clicks through.
#pragma once

#include <memory>
#include <string>

#include "os/controls.h"
#include "os/window.h"

namespace vt {

class Banner {
public:
  static Banner &shared();

  // Main thread: builds the window when there is none, sets the text, places
  // the banner on the main screen and orders it front.
  void show(const std::string &text);
  // Main thread: takes the window off the screen and lets it go.
  void hide();

  // Main thread only.
  std::shared_ptr<os::Window> window;
  // Made by the first show and kept for the life of the process.
  std::shared_ptr<os::TextField> label;
};

} // namespace vt
