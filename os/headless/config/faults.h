// The faults that tests switch on through vtos_fault, by name.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace headless {

// Every fault the desktop knows.
inline constexpr std::string_view kFaultNames[] = {
    "content.fail",          "content.silent",      "content.late",         "content.empty",
    "content.detached",      "stream.refuseOutput", "stream.startError",    "stream.startSilent",
    "stream.stopSilent",     "stream.audio",        "stream.invalid",       "stream.noImage",
    "pasteboard.refuse",     "tap.createFails",     "tap.disabledByUserInput", "files.killBeforeWrite",
    "files.killMidWrite",    "files.killAfterWrite", "workspace.killAfterPicture",
    "stream.updateSilent",   "stream.stopByUser",   "stream.stopBySystem",  "stream.idleFrames",
    "stream.blankFrames",    "pasteboard.alertDenied", "input.secureEventInput"};

// The name of a fault the code asks about, checked as it is compiled: a name
// that is not in kFaultNames does not compile (rather than being a fault
// that is never on).
class FaultName {
public:
  consteval FaultName(const char *name) : name_(name) {
    bool known = false;
    for (auto n : kFaultNames) known = known || n == name_;
    if (!known) throw "not a fault of the desktop: add it to kFaultNames";
  }
  std::string_view view() const { return name_; }

private:
  std::string_view name_;
};

struct Fault {
  bool on = false;
  double seconds = 0;
};

class Faults {
public:
  static Faults &shared();

  // False for a name the desktop does not know.
  bool set(const std::string &name, bool on, double seconds);
  Fault get(FaultName name) const;

private:
  Faults();
  mutable std::mutex mutex_;
  std::map<std::string, Fault, std::less<>> faults_;
};

} // namespace headless
