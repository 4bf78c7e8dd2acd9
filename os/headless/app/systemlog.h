// The system log: each line goes to stderr and the last ones are kept for
// vtos_state_json.
#pragma once

#include <mutex>
#include <string>

#include "app/recent.h"

namespace headless {

class SystemLog {
public:
  static SystemLog &shared();

  // Any thread; the line is made well-formed UTF-8 first.
  void write(const std::string &line);
  Recent<std::string>::View recent() const;
  Recent<std::string>::View recentAfter(int64_t seen, size_t most) const;

private:
  mutable std::mutex mutex_;
  Recent<std::string> lines_;
};

} // namespace headless
