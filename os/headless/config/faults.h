// The faults that tests switch on through vtos_fault, by name.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace headless {

struct Fault {
  bool on = false;
  double seconds = 0;
};

class Faults {
public:
  static Faults &shared();

  // False for a name the desktop does not know.
  bool set(const std::string &name, bool on, double seconds);
  Fault get(const std::string &name) const;

private:
  Faults();
  mutable std::mutex mutex_;
  std::map<std::string, Fault> faults_;
};

} // namespace headless
