// The headless desktop's configuration: screens, permissions, console user and
// bundle, read from VT_HEADLESS_CONFIG at start and changed by vtos_configure.
// One per process, never destroyed.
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
  std::string uuid; // upper case; empty: derived from the displayID (uuidText)
  os::gfx::Rect bounds{0, 0, 1440, 900}; // global display space, points
  double scale = 2;
  std::string desktopPicture;
  std::map<std::string, std::string> desktopPictureOptions; // how it is drawn (the workspace's options)
  bool modeReadable = true;
  bool numbered = true; // the screen's device description lists its number

  // The screen's UUID as the display services give it.
  std::string uuidText() const;
  int64_t pixelWidth() const;
  int64_t pixelHeight() const;
};

struct ConsoleUser {
  std::string name;
  uint32_t uid = 0; // a user id is 32 bits, unsigned
};

// How programmatic reads of the pasteboard's contents are treated.
enum class PasteboardAccess { Allow, Ask, Deny };

// Whether the application's activation requests are granted.
enum class Activation { Granted, Refused };

struct Config {
  std::vector<ScreenConfig> screens{ScreenConfig{}};
  bool screenRecording = true;
  bool accessibility = true;
  bool postEvents = true; // without it the process's posts are dropped
  PasteboardAccess pasteboardAccess = PasteboardAccess::Allow;
  Activation activation = Activation::Granted;
  std::optional<ConsoleUser> consoleUser = ConsoleUser{"anna", 501};
  std::string bundle;
  // Windows of sharing type none are left out of capture, as older systems
  // did; by default capture shows every window.
  bool captureHonoursSharingNone = false;
};

// Configuration files past this size are refused unread.
constexpr int64_t kLargestConfigFile = 1 << 20;

// The configuration `text` (JSON) makes of `current`: the members it has
// replace the current ones. Nothing when it is not a sound configuration;
// `refusal` then names the member and the reason ("screens[1].scale: 9 is
// outside 0.5…4"). Never throws.
std::optional<Config> readConfiguration(const std::string &text, const Config &current, std::string &refusal);

// The text of the configuration file at `path`: a regular file of at most
// kLargestConfigFile bytes, opened without waiting (a FIFO or a device is
// refused, never read). Nothing when it cannot be used; `refusal` says why.
std::optional<std::string> readConfigurationFile(const std::string &path, std::string &refusal);

class Configuration {
public:
  static Configuration &shared();

  // Who learns of each change, after it, without configuration locks held.
  // Adding one does not read the configuration.
  using Observer = std::function<void(const Config &before, const Config &after)>;
  static void addObserver(Observer observer);
  // Adjusts the configuration as the process first reads it, before anyone
  // sees it; only what is added before the first use (at load time) counts.
  static void adjustAtStart(std::function<void(Config &)> adjust);

  // Applies a JSON configuration over the current one, validated as a whole
  // first. False when `json` (null too) is not a sound configuration: nothing
  // changes then, and one stderr line names the member and the reason (also
  // given in `refusal`, when asked for).
  bool configure(const char *json, std::string *refusal = nullptr);
  Config config() const;
  std::optional<ScreenConfig> screen(os::displays::DisplayID id) const;
  // Shows `path`, drawn as `options` say, as the desktop picture of the
  // attached screen with that id; false when there is no such screen. The
  // observers are told.
  bool setDesktopPicture(os::displays::DisplayID id, const std::string &path,
                         const std::map<std::string, std::string> &options = {});

private:
  Configuration();
  mutable std::mutex mutex_;
  Config config_;
};

} // namespace headless
