#include "app/systemlog.h"

#include <cstdio>

#include "os/log.h"

namespace headless {

SystemLog &SystemLog::shared() {
  static auto *log = new SystemLog; // never destroyed: other threads may outlive exit
  return *log;
}

void SystemLog::write(const std::string &line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::lock_guard lock(mutex_);
  lines_.push_back(line);
}

std::vector<std::string> SystemLog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

} // namespace headless

void os::log::write(const std::string &line) { headless::SystemLog::shared().write(line); }
