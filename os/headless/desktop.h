// The headless desktop's shared state: its configuration (screens,
// permissions, console user, bundle), the faults that tests switch on, and the
// system log. One per process, never destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/displays.h"

namespace headless {

struct ScreenConfig {
  os::displays::DisplayID displayID = 1;
  os::gfx::Rect bounds{0, 0, 1440, 900}; // global display space, points
  double scale = 2;
  std::string desktopPicture;
  bool modeReadable = true;

  int64_t pixelWidth() const;
  int64_t pixelHeight() const;
};

struct ConsoleUser {
  std::string name;
  int32_t uid = 0;
};

struct Config {
  std::vector<ScreenConfig> screens{ScreenConfig{}};
  bool screenRecording = true;
  bool accessibility = true;
  std::optional<ConsoleUser> consoleUser = ConsoleUser{"anna", 501};
  std::string bundle;
};

struct Fault {
  bool on = false;
  double seconds = 0;
};

class Desktop {
public:
  static Desktop &shared();

  // Applies a JSON configuration over the current one; false when `json` is
  // not such a configuration (nothing changes then).
  bool configure(const std::string &json);
  Config config() const;
  std::optional<ScreenConfig> screen(os::displays::DisplayID id) const;

  // Faults by name; false for a name the desktop does not know.
  bool setFault(const std::string &name, bool on, double seconds);
  Fault fault(const std::string &name) const;

  void log(const std::string &line);
  std::vector<std::string> logLines() const;

  // The pointer's position in the global display space.
  os::gfx::Point cursor() const;
  void setCursor(os::gfx::Point position);

  void countContentRequest();
  int64_t contentRequests() const;

  // ---- Capture: who watches the pointer ----
  // Called (on the mover's thread, without desktop locks held) after the
  // pointer moved. Returns a token for removeCursorObserver.
  int64_t addCursorObserver(std::function<void()> moved);
  void removeCursorObserver(int64_t token);
  // ---- end capture ----

private:
  Desktop();
  mutable std::mutex mutex_;
  Config config_;
  std::map<std::string, Fault> faults_;
  std::vector<std::string> log_;
  int64_t contentRequests_ = 0;
  os::gfx::Point cursor_{720, 450};
  std::map<int64_t, std::function<void()>> cursorObservers_;
  int64_t nextCursorToken_ = 1;
};

} // namespace headless
