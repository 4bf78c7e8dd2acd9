// What the screens show: per screen, the local view (what the person at the
// machine sees) and the capture view (the same without windows of sharing
// type none), as BGRA images at the screen's pixel size. Each view has a
// serial number that changes whenever the view's pixels change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "composition/scene.h"
#include "config/configuration.h"
#include "os/displays.h"

namespace headless {

enum class ViewKind { Local = 0, Capture = 1 };

struct ScreenImage {
  int64_t width = 0, height = 0, stride = 0; // pixels; stride in bytes
  std::vector<uint8_t> pixels;               // BGRA, opaque, top row first
  uint64_t serial = 0;
};

class Compositor {
public:
  static Compositor &shared();

  // The view of the screen with that display id, composed up to date; null
  // for a display the desktop does not have.
  std::shared_ptr<const ScreenImage> image(os::displays::DisplayID display, ViewKind kind);
  // The view's current serial (0 for an unknown display); cheap.
  uint64_t serial(os::displays::DisplayID display, ViewKind kind);

  // Called (on some desktop thread, without desktop locks held) after any
  // view of any screen may have changed. Returns a token for removeObserver.
  int64_t addObserver(std::function<void()> changed);
  void removeObserver(int64_t token);

  // Tells the compositor that something it draws changed (configuration,
  // desktop pictures, windows); observers are told.
  void invalidate();
  // Called after the configuration changed from `before` to `after`, without
  // configuration locks held.
  void configurationChanged(const Config &before, const Config &after);

  // The window server's latest snapshot and what changed since the last one;
  // views are recomposed where the damage lies, when next asked for.
  void publish(std::shared_ptr<const Scene> scene, const std::vector<Damage> &damage);
  // Who learns that the screens changed (the window server redraws windows
  // whose screen scale changed). Called without compositor locks held.
  void setScreensChangedHandler(std::function<void()> handler);

  Compositor() = default;
  Compositor(const Compositor &) = delete;
  Compositor &operator=(const Compositor &) = delete;
};

} // namespace headless
