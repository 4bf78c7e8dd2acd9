// The event server: events posted at the HID level pass, in the order posted,
// through the enabled taps, and those that pass go to the application's event
// queue, which delivers them on the main thread.
//
// One thread of its own takes the posted events in batches. For each tap
// whose mask holds some of them, it hands them over as one exchange, signals
// the tap's run-loop source and waits for the answers until a deadline of one
// second; then it closes the exchange, so a late answer touches nothing the
// server still uses. A tap that missed the deadline is disabled, its events
// pass unchanged and its callback is sent TapDisabledByTimeout when its
// source next runs. With the fault "tap.disabledByUserInput" on, the local
// user's input disables each enabled tap it reaches in the same way, and the
// callback is sent TapDisabledByUserInput. An event posted at the session
// level passes only the session taps. The pointer moves only once an event
// has passed the taps, as it is delivered.
//
// Locks: the server's `mutex_` (queue, taps), each tap's own mutex (its
// exchange) and `handledMutex_` (what was handled) are never held together,
// and none is held while a callback runs or the main loop is posted to.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "os/dispatch.h"
#include "os/events.h"

namespace headless {

class EventServer {
public:
  static EventServer &shared();

  // Queues `event` at `location`; returns its number (from 1 on). Any thread.
  int64_t post(const std::shared_ptr<os::events::Event> &event,
               os::events::TapLocation location = os::events::TapLocation::HID);

  // Waits until event `number` and every one before it was dropped by a tap
  // or delivered to the windows. False when the deadline passed first.
  bool waitHandled(int64_t number, os::dispatch::Deadline deadline);
  // waitHandled for every event posted so far.
  bool waitIdle(os::dispatch::Deadline deadline);
  // The window server delivered event `number` (main thread).
  void delivered(int64_t number);

  using Tap = os::events::EventTap::Impl;
  void insertTap(const std::shared_ptr<Tap> &tap, bool atHead);
  void removeTap(const Tap *tap);

  static constexpr double tapDeadline = 1.0; // seconds a tap has to answer

private:
  struct Posted {
    int64_t number;
    std::shared_ptr<os::events::Event> event; // null once dropped
    os::events::TapLocation location;         // the first level of taps it passes
  };

  EventServer();
  void serve();
  void filter(Tap &tap, std::vector<Posted> &batch);
  void handOff(std::vector<Posted> &batch);

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Posted> queue_;
  int64_t lastNumber_ = 0;
  std::vector<std::weak_ptr<Tap>> taps_; // in the order events pass them

  std::mutex handledMutex_;
  std::condition_variable handledChanged_;
  int64_t processed_ = 0;          // every event up to it left the taps
  std::deque<int64_t> inDelivery_; // passed, not yet delivered
};

} // namespace headless
