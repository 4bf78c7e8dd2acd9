#include "config/faults.h"

namespace headless {

Faults::Faults() {
  for (auto name : kFaultNames) faults_[std::string(name)] = Fault{};
}

Faults &Faults::shared() {
  static auto *faults = new Faults; // never destroyed: other threads may outlive exit
  return *faults;
}

bool Faults::set(const std::string &name, bool on, double seconds) {
  std::lock_guard lock(mutex_);
  auto it = faults_.find(name);
  if (it == faults_.end()) return false;
  it->second = Fault{on, seconds};
  return true;
}

Fault Faults::get(FaultName name) const {
  std::lock_guard lock(mutex_);
  return faults_.find(name.view())->second; // every checked name is there
}

} // namespace headless
