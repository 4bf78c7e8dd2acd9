/*
 * Holds one pointer position under a mutex and calls the registered observers when a move changes
 * it; moving to the current position notifies nobody.
 */
#include "events/cursor.h"

#include <vector>

namespace headless {

Cursor &Cursor::shared() {
  static auto *cursor = new Cursor; // never destroyed: other threads may outlive exit
  return *cursor;
}

os::gfx::Point Cursor::position() const {
  std::lock_guard lock(mutex_);
  return position_;
}

void Cursor::move(os::gfx::Point position) {
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(mutex_);
    if (position_ == position) return;
    position_ = position;
    // Copied so that a callback can use this cursor without deadlock; an observer removed
    // meanwhile may still run once.
    for (const auto &[token, fn] : observers_) observers.push_back(fn);
  }
  for (const auto &fn : observers) fn();
}

int64_t Cursor::addObserver(std::function<void()> moved) {
  std::lock_guard lock(mutex_);
  observers_[nextToken_] = std::move(moved);
  return nextToken_++;
}

void Cursor::removeObserver(int64_t token) {
  std::lock_guard lock(mutex_);
  observers_.erase(token);
}

} // namespace headless
