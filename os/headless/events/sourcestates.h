// The modifier state of each event source state, as the platform keeps it: a
// keyboard event starts with the flags of its source's state, so a host that
// sets flags replaces them and one that ORs keeps what is held.
//
// The HID system state (1) follows the flags-changed events of the hardware
// (the local user); the combined session state (0) follows every
// flags-changed event posted; a private state (-1) holds nothing.
#pragma once

#include <cstdint>
#include <mutex>

#include "os/events.h"

namespace headless {

class SourceStates {
public:
  static SourceStates &shared();

  // The modifier flags a new event of a source of `stateID` starts with.
  uint64_t flags(int32_t stateID) const;
  // An event posted: a flags-changed event sets the state it belongs to.
  void posted(const os::events::Event &event);

private:
  mutable std::mutex mutex_;
  uint64_t hid_ = 0;
  uint64_t combined_ = 0;
};

} // namespace headless
