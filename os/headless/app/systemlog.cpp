/*
 * Repairs each line, prints it to stderr and keeps it in a bounded list that readers copy under
 * the same mutex. Lines from os::log::write pass checkedUTF8 first, which counts ill-formed ones;
 * direct calls to SystemLog::write repair without counting.
 */
#include "app/systemlog.h"

#include <cstdio>

#include "app/utf8.h"
#include "os/log.h"

namespace headless {

SystemLog &SystemLog::shared() {
  static auto *log = new SystemLog; // never destroyed: other threads may outlive exit
  return *log;
}

void SystemLog::write(const std::string &line) {
  auto text = wellFormedUTF8(line);
  // Printed before the lock is taken, so a slow stderr does not hold up readers.
  std::fprintf(stderr, "%s\n", text.c_str());
  std::lock_guard lock(mutex_);
  lines_.add(std::move(text));
}

Recent<std::string>::View SystemLog::recent() const {
  std::lock_guard lock(mutex_);
  return lines_.view();
}

Recent<std::string>::View SystemLog::recentAfter(int64_t seen, size_t most) const {
  std::lock_guard lock(mutex_);
  return lines_.after(seen, most);
}

} // namespace headless

void os::log::write(const std::string &line) { headless::SystemLog::shared().write(headless::checkedUTF8(line)); }
