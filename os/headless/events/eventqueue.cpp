/*
 * Hands events from posting threads to the server's thread, with one mutex guarding the queue, the
 * turns and the numbering. A push first tries to merge into the tail, then appends if there is
 * room, and otherwise takes a turn and sleeps until take makes room. coalesce and append do no
 * locking themselves and must be called with the mutex held.
 */
#include "events/eventqueue.h"

#include <algorithm>

#include "events/sourcestates.h"
#include "os/dispatch.h"

namespace headless {

using os::events::Event;
using os::events::EventType;
using os::events::Field;

namespace {

bool isPointerMotion(EventType type) {
  return type == EventType::MouseMoved || type == EventType::LeftMouseDragged ||
         type == EventType::RightMouseDragged || type == EventType::OtherMouseDragged;
}

// Two motion events that differ in nothing but where they go.
bool sameMotion(const Event &a, const Event &b) {
  return isPointerMotion(a.type()) && a.type() == b.type() && a.mouseButton() == b.mouseButton() &&
         a.flags() == b.flags() &&
         a.integerValueField(Field::MouseEventClickState) == b.integerValueField(Field::MouseEventClickState) &&
         a.integerValueField(Field::EventSourceStateID) == b.integerValueField(Field::EventSourceStateID) &&
         a.integerValueField(Field::EventSourceUserData) == b.integerValueField(Field::EventSourceUserData);
}

} // namespace

int64_t EventQueue::push(const std::shared_ptr<Event> &event, os::events::TapLocation location, bool mayWait) {
  std::unique_lock lock(mutex_);
  if (coalesce(event, location)) return lastNumber_;
  // Room alone is not enough: while others hold turns, a newcomer that may wait lines up behind
  // them.
  if (queue_.size() < limits_.bound && turns_.empty()) return append(event, location);
  // A poster that must not wait uses free room even when others hold turns.
  if (!mayWait) return queue_.size() < limits_.bound ? append(event, location) : 0;
  uint64_t turn = nextTurn_++;
  turns_.push_back(turn);
  bool room = room_.wait_until(lock, os::dispatch::after(limits_.wait), [&] {
    return turns_.front() == turn && queue_.size() < limits_.bound;
  });
  // The turn is removed after a timeout as well, or it would block those behind it for good. It is
  // searched for because a poster that timed out need not be at the front.
  turns_.erase(std::find(turns_.begin(), turns_.end(), turn));
  room_.notify_all(); // the next in turn may find room too
  if (!room) return 0;
  // The lock was released during the wait, so the tail may now be a motion this event can replace.
  return coalesce(event, location) ? lastNumber_ : append(event, location);
}

bool EventQueue::coalesce(const std::shared_ptr<Event> &event, os::events::TapLocation location) {
  // The empty check protects back() when `coalesceFrom` is 0.
  if (queue_.size() < limits_.coalesceFrom || queue_.empty()) return false;
  auto &last = queue_.back(); // always the latest event queued
  if (last.location != location || !sameMotion(*last.event, *event)) return false;
  last.event = event;
  // The merged event takes a new number, so numbers can skip: a tail numbered 7 becomes 8. Someone
  // waiting for 7 in waitHandled is still released, because it compares with >=.
  last.number = ++lastNumber_;
  return true;
}

int64_t EventQueue::append(const std::shared_ptr<Event> &event, os::events::TapLocation location) {
  SourceStates::shared().posted(*event); // in the order queued
  queue_.push_back({++lastNumber_, event, location});
  posted_.notify_one();
  return lastNumber_;
}

// With `most` at least 1 the batch has at least one event, which EventServer::handOff needs for
// its batch.back().
std::vector<EventQueue::Posted> EventQueue::take(size_t most) {
  std::vector<Posted> batch;
  std::unique_lock lock(mutex_);
  posted_.wait(lock, [this] { return !queue_.empty(); }); // the server's own thread, idle until then
  while (!queue_.empty() && batch.size() < most) {
    batch.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  // Wakes all waiting posters, because only the one at the front may go on and notify_one could
  // pick another.
  room_.notify_all();
  return batch;
}

int64_t EventQueue::lastNumber() {
  std::lock_guard lock(mutex_);
  return lastNumber_;
}

size_t EventQueue::waitingPosters() {
  std::lock_guard lock(mutex_);
  return turns_.size();
}

} // namespace headless
