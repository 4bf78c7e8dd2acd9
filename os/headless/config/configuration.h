// The headless desktop's configuration: screens, permissions, console user and
// bundle, read from VT_HEADLESS_CONFIG at start and changed by vtos_configure.
// One per process, never destroyed.
#pragma once

#include <cstdint>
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

class Configuration {
public:
  static Configuration &shared();

  // Applies a JSON configuration over the current one, validated as a whole
  // first. False when `json` (null too) is not a sound configuration: nothing
  // changes then, and one stderr line names the member and the reason.
  bool configure(const char *json);
  Config config() const;
  std::optional<ScreenConfig> screen(os::displays::DisplayID id) const;

private:
  Configuration();
  mutable std::mutex mutex_;
  Config config_;
};

} // namespace headless
