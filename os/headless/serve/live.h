// The live stream of the desktop's views for the page: server-sent events
// that carry only what changed since the subscriber's last event (the
// damaged tiles of each view as JPEG, the pointer, new delivered events and
// log lines, the window list when it changed). Nothing watches the desktop
// while nobody subscribes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace headless::serve {

class LiveFeed {
public:
  static LiveFeed &shared();

  // One subscriber's stream. next() waits (at most `wait` ms) for a change
  // and writes the events for what changed through `write`; false once
  // `write` failed or the feed stops.
  class Subscriber {
  public:
    Subscriber();
    ~Subscriber();
    Subscriber(const Subscriber &) = delete;
    Subscriber &operator=(const Subscriber &) = delete;
    bool next(const std::function<bool(const std::string &)> &write, int wait);

  private:
    struct State;
    State *state_;
  };

  // Subscribers at most (each holds a server thread); a further one is turned away.
  static constexpr int kMaxSubscribers = 4;
  // A place for one more subscriber; false when all are taken.
  bool reserve();
  void release();
  int subscribers() const { return subscribers_.load(); }

  // Wakes every subscriber: the desktop changed, or the server stops.
  void changed();
  void stop(bool stopping);
  bool stopping() const { return stopping_.load(); }

private:
  friend class Subscriber;
  LiveFeed() = default;
  void watch(bool on); // registers or drops the desktop observers
  std::atomic<int> subscribers_{0};
  std::atomic<bool> stopping_{false};
};

// Base64 of `size` bytes, as data: URLs take them.
std::string base64(const uint8_t *data, size_t size);

} // namespace headless::serve
