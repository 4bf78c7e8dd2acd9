// The control API: the person at the machine's mouse and keyboard.
#include "vtos.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "app/onmain.h"
#include "events/cursor.h"
#include "events/localinput.h"
#include "windowserver/pressable.h"

extern "C" {

void vtos_mouse(double x, double y, int32_t button, int32_t down) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  try {
    headless::localMouse({x, y}, button, down != 0);
  } catch (...) {
  }
}

void vtos_click(double x, double y) {
  vtos_mouse(x, y, 1, 1);
  vtos_mouse(x, y, 1, 0);
}

void vtos_key(int32_t keyCode, int32_t down, uint64_t flags) {
  if (keyCode < 0 || keyCode > 65535) return;
  try {
    headless::localKey(static_cast<uint16_t>(keyCode), down != 0, flags);
  } catch (...) {
  }
}

int32_t vtos_press(const char *title) {
  if (!title) return -1;
  try {
    auto found = std::make_shared<std::optional<os::gfx::Point>>();
    if (!headless::onMain([found, text = std::string(title)] { *found = headless::findPressable(text); }) ||
        !*found)
      return -1;
    vtos_click((*found)->x, (*found)->y);
    return 0;
  } catch (...) {
    return -1;
  }
}

void vtos_cursor_move(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  try {
    headless::Cursor::shared().move({x, y});
  } catch (...) {
  }
}

} // extern "C"
