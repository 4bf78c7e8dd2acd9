// The queue of posted events that waits for the event server, bounded as a
// window server's queue is, so that memory stays flat and whatever is posted
// later stays a short way behind whatever floods:
//
// - Pointer moves are coalesced once the queue is backed up: while at least
//   `coalesceFrom` events wait, a move or drag whose kind (type, button,
//   level, flags, click state, source state, user data) matches the event
//   at the tail takes that event's place, and so its position. Nothing else
//   is merged, and nothing changes order.
// - While `bound` events wait, a poster waits for room, posters in the
//   order they came, at most `wait` seconds; then its event is discarded.
//   A poster that must not wait (the main thread, which the events are
//   waiting for) has its event discarded at once instead.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "os/events.h"

namespace headless {

class EventQueue {
public:
  struct Limits {
    size_t bound;        // events waiting at most
    size_t coalesceFrom; // events waiting from which moves are coalesced
    double wait;         // seconds a poster waits for room
  };
  struct Posted {
    int64_t number;
    std::shared_ptr<os::events::Event> event; // null once dropped
    os::events::TapLocation location;         // the first level of taps it passes
  };

  explicit EventQueue(Limits limits) : limits_(limits) {}

  // Queues `event` (coalesced, waiting for room unless `mayWait` is false)
  // and returns its number, from 1 on; 0 when it was discarded. Any thread.
  int64_t push(const std::shared_ptr<os::events::Event> &event, os::events::TapLocation location, bool mayWait);
  // Takes up to `most` events, oldest first; waits until there is one.
  std::vector<Posted> take(size_t most);
  // The number of the latest event queued (0: none yet).
  int64_t lastNumber();
  // How many posters wait for room.
  size_t waitingPosters();

private:
  bool coalesce(const std::shared_ptr<os::events::Event> &event, os::events::TapLocation location);
  int64_t append(const std::shared_ptr<os::events::Event> &event, os::events::TapLocation location);

  const Limits limits_;
  std::mutex mutex_;
  std::condition_variable posted_; // for take
  std::condition_variable room_;   // for waiting posters
  std::deque<Posted> queue_;
  std::deque<uint64_t> turns_; // waiting posters, first come first
  uint64_t nextTurn_ = 0;
  int64_t lastNumber_ = 0;
};

} // namespace headless
