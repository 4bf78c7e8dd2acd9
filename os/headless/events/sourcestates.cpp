/*
 * Remembers the modifier flags last set for the hardware state and for the combined state.
 * posted() updates them from flags-changed events and flags() reads them back, both under one
 * mutex, so posting threads and readers may overlap.
 */
#include "events/sourcestates.h"

namespace headless {

SourceStates &SourceStates::shared() {
  static auto *states = new SourceStates; // never destroyed: posting threads may outlive exit
  return *states;
}

// States other than 0 and 1 read as 0, whatever was posted for them.
uint64_t SourceStates::flags(int32_t stateID) const {
  std::lock_guard lock(mutex_);
  return stateID == 1 ? hid_ : stateID == 0 ? combined_ : 0;
}

// Flags are replaced, not merged, so each flags-changed event must carry the full set of modifiers
// held. For example, 0x20000 posted from state 1 sets both fields; 0 posted next from state 0
// clears combined_ and leaves hid_ at 0x20000.
void SourceStates::posted(const os::events::Event &event) {
  if (event.type() != os::events::EventType::FlagsChanged) return;
  // An event without a source counts as private (-1) and changes neither field.
  int32_t state = event.source() ? event.source()->stateID() : -1;
  std::lock_guard lock(mutex_);
  if (state == 1) hid_ = event.flags();
  if (state >= 0) combined_ = event.flags();
}

} // namespace headless
