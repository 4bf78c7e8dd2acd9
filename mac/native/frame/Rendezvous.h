// A result that another thread hands over, waited for with a deadline.
//
// The waiter and the answering side share the state, so an answer that comes
// after the wait has ended touches only this state, never the caller's: once
// the wait is over, later answers are dropped.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "os/dispatch.h"

namespace vt {

template <class T> class Rendezvous {
public:
  Rendezvous() : state_(std::make_shared<State>()) {}

  // The answering side: a callable that keeps the state alive.
  auto answer() const {
    return [state = state_](T value) {
      {
        std::lock_guard lock(state->mutex);
        if (state->closed) return;
        state->value = std::move(value);
        state->closed = true;
      }
      state->semaphore.signal();
    };
  }

  // Waits until answered or the deadline passed; then closes the exchange and
  // gives the answer, if one came in time.
  std::optional<T> wait(os::dispatch::Deadline deadline) {
    state_->semaphore.wait(deadline);
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    return std::move(state_->value);
  }

private:
  struct State {
    std::mutex mutex;
    os::dispatch::Semaphore semaphore{0};
    std::optional<T> value;
    bool closed = false;
  };
  std::shared_ptr<State> state_;
};

} // namespace vt
