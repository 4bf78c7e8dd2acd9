// The event server: events posted at the HID level pass, in the order posted,
// through the enabled taps, and those that pass go to the application's event
// queue, which delivers them on the main thread.
//
// Posted events wait in a bounded queue (`EventQueue`: moves coalesced once
// it is backed up, posters held while it is full). One thread of its own
// takes them in batches, and only while the application holds less than a
// batch not yet delivered, so that a flood waits in that queue, where it is
// bounded, and not in the application's. For each tap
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
// Locks: the server's `mutex_` (taps), the queue's, each tap's own mutex (its
// exchange) and `handledMutex_` (what was handled) are never held together,
// and none is held while a callback runs or the main loop is posted to.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "events/eventqueue.h"
#include "os/dispatch.h"
#include "os/events.h"

namespace headless {

class EventServer {
public:
  static EventServer &shared();

  // Queues `event` at `location`; returns its number (from 1 on), or 0 when
  // the queue stayed full (see EventQueue). Any thread.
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
  // The posted events' queue: what waits at most, from when moves are
  // coalesced, how long a poster waits for room.
  static constexpr EventQueue::Limits queueLimits{256, 32, 2.0};
  static constexpr size_t batch = 64; // events the server takes at once

private:
  using Posted = EventQueue::Posted;

  EventServer();
  void waitForRoomInTheApplication();
  void serve();
  void filter(Tap &tap, std::vector<Posted> &batch);
  void handOff(std::vector<Posted> &batch);

  EventQueue queue_{queueLimits};
  std::mutex mutex_;
  std::vector<std::weak_ptr<Tap>> taps_; // in the order events pass them

  std::mutex handledMutex_;
  std::condition_variable handledChanged_;
  int64_t processed_ = 0;          // every event up to it left the taps
  std::deque<int64_t> inDelivery_; // passed, not yet delivered
};

} // namespace headless
