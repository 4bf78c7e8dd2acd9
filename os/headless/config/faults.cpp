/*
 * Keeps one mutex-guarded table per process that maps fault names to their switch and a number of
 * seconds. The table gets its names at construction, each switched off, and set() changes only
 * entries that are already there, so it never grows afterwards.
 */
#include "config/faults.h"

namespace headless {

namespace {
const char *const kFaultNames[] = {"content.fail",       "content.silent",      "content.late",
                                   "content.empty",      "content.detached",    "stream.refuseOutput",
                                   "stream.startError",  "stream.startSilent",  "stream.stopSilent",
                                   "stream.audio",       "stream.invalid",      "stream.noImage",
                                   "pasteboard.refuse",  "tap.createFails",     "tap.disabledByUserInput",
                                   "files.killBeforeWrite", "files.killMidWrite", "files.killAfterWrite",
                                   "workspace.killAfterPicture"};
}

Faults::Faults() {
  for (const char *name : kFaultNames) faults_[name] = Fault{};
}

Faults &Faults::shared() {
  static auto *faults = new Faults; // never destroyed: other threads may outlive exit
  return *faults;
}

bool Faults::set(const std::string &name, bool on, double seconds) {
  std::lock_guard lock(mutex_);
  auto it = faults_.find(name);
  if (it == faults_.end()) return false;
  // Replaces the switch and the seconds together, so turning a fault off also stores whatever
  // seconds came with that call.
  it->second = Fault{on, seconds};
  return true;
}

Fault Faults::get(const std::string &name) const {
  std::lock_guard lock(mutex_);
  auto it = faults_.find(name);
  return it == faults_.end() ? Fault{} : it->second;
}

} // namespace headless
