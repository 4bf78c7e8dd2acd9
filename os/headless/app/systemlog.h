// The system log: each line goes to stderr and is kept for vtos_state_json.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace headless {

class SystemLog {
public:
  static SystemLog &shared();

  void write(const std::string &line);
  std::vector<std::string> lines() const;

private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

} // namespace headless
