// The pointer's position in the global display space, and who watches it
// (streams that draw the cursor).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "os/geometry.h"

namespace headless {

class Cursor {
public:
  static Cursor &shared();

  os::gfx::Point position() const;
  void move(os::gfx::Point position);

  // `moved` is called on the mover's thread, without locks held, after the
  // pointer moved. Returns a token for removeObserver.
  int64_t addObserver(std::function<void()> moved);
  void removeObserver(int64_t token);

private:
  mutable std::mutex mutex_;
  os::gfx::Point position_{720, 450};
  std::map<int64_t, std::function<void()>> observers_;
  int64_t nextToken_ = 1;
};

} // namespace headless
