// The control API: the person at the machine's mouse and keyboard.
#include "vtos.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "app/onmain.h"
#include "app/utf8.h"
#include "control/control.h"
#include "events/cursor.h"
#include "events/localinput.h"
#include "windowserver/pressable.h"

using headless::control::guarded;

extern "C" {

void vtos_mouse(double x, double y, int32_t button, int32_t down) {
  // NaN and infinite coordinates are dropped here, before they reach the input code; vtos_click
  // relies on this for both of its halves.
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  guarded([&] { headless::localMouse({x, y}, button, down != 0); });
}

void vtos_click(double x, double y) {
  vtos_mouse(x, y, 1, 1);
  vtos_mouse(x, y, 1, 0);
}

void vtos_key(int32_t keyCode, int32_t down, uint64_t flags) {
  // The range is checked before the cast to 16 bits, which would turn 65536 into key 0.
  if (keyCode < 0 || keyCode > 65535) return;
  guarded([&] { headless::localKey(static_cast<uint16_t>(keyCode), down != 0, flags); });
}

void vtos_scroll(int32_t amount, int32_t pixels) {
  guarded([&] { headless::localScroll(amount, pixels != 0); });
}

int32_t vtos_press(const char *title) {
  return guarded(-1, [&] {
    if (!title) return -1;
    // The result is shared with the block by value, so it stays valid even if the block outlives
    // this call. It remains empty when no title matches.
    auto found = std::make_shared<std::optional<os::gfx::Point>>();
    // Titles are kept well-formed, so the one asked for is made so too.
    if (!headless::onMain([found, text = headless::wellFormedUTF8(title)] { *found = headless::findPressable(text); }) ||
        !*found)
      return -1;
    // The lookup has finished on the main thread by now; the click is sent from the calling
    // thread.
    vtos_click((*found)->x, (*found)->y);
    return 0;
  });
}

void vtos_cursor_move(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  guarded([&] { headless::Cursor::shared().move({x, y}); });
}

} // extern "C"
