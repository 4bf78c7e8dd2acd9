// X keysyms, as RFB viewers send them, to the platform's virtual key codes
// and modifier flags of VtNative.h.
#pragma once

#include <cstdint>

namespace rfb {

struct Key {
  int32_t code = -1;     // VT_KEY_..., -1 for a keysym the table does not know
  bool shifted = false;  // the character needs Shift on the US layout
  uint64_t modifier = 0; // the VT_FLAG_ bit of a modifier key, else 0
};

Key keyOf(uint32_t keysym);

// The modifier flags held by a viewer's keys, from its key events in order.
class Modifiers {
public:
  // Updates the state with a key event; the flags for that event.
  uint64_t apply(const Key &key, bool down);
  uint64_t flags() const;

private:
  int held_[8] = {}; // per flag bit from VT_FLAG_CAPS_LOCK up: keys holding it
};

} // namespace rfb
