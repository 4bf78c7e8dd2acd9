// What the screens show: per screen, the local view (what the person at the
// machine sees) and the capture view (what capture sees: every window, but
// those that the configuration leaves out of capture), as BGRA images at the
// screen's pixel size. A capture view may also leave out windows a stream's
// filter names. Each view has a serial number that changes whenever the
// view's pixels change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "drawing/framememory.h"
#include "composition/scene.h"
#include "config/configuration.h"
#include "os/displays.h"

namespace headless {

enum class ViewKind { Local = 0, Capture = 1 };

// A rectangle of a view's pixels, x0 and y0 inside, x1 and y1 past the end.
struct PixelRect {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  PixelRect meet(const PixelRect &o) const;
  bool contains(const PixelRect &o) const { return x0 <= o.x0 && y0 <= o.y0 && x1 >= o.x1 && y1 >= o.y1; }
};

struct ScreenImage {
  int64_t width = 0, height = 0, stride = 0; // pixels; stride in bytes
  FramePixels pixels;                        // BGRA, opaque, top row first
  uint64_t serial = 0;
  // The screen as it was configured for this image.
  os::gfx::Rect bounds;
  double scale = 1;
  // The image whose pixels this one shows too (a capture view that shows what
  // the local view does), kept while this one is.
  std::shared_ptr<const ScreenImage> shares;
  // The view the image belongs to, for changes(): its serials count there.
  uint64_t view = 0;
};

// A capture view as it stands: what a stream compares with the frame it sent
// last, and the size its next frame has.
struct ViewStamp {
  uint64_t view = 0; // 0: a view that is yet to be made for these windows
  uint64_t serial = 0;
  int64_t width = 0, height = 0;
  os::gfx::Rect bounds;
};

enum class Composed { Done, Resized, NoDisplay, NotNow };

// A window the desktop has, shown or not, as the capture framework lists it.
struct ListedWindow {
  int64_t number = 0;   // os::Window::windowNumber
  os::gfx::Rect frame;  // global display space, points
  std::string title;
  bool onScreen = false;
};

class Compositor {
public:
  static Compositor &shared();

  // The view of the screen with that display id, composed up to date; null
  // for a display the desktop does not have. Throws std::bad_alloc when the
  // view's memory cannot be had.
  // A capture view without the windows numbered in `excluding` (those that
  // show on the screen) is kept apart from the plain one, for the few sets
  // asked for last.
  std::shared_ptr<const ScreenImage> image(os::displays::DisplayID display, ViewKind kind,
                                           const std::vector<int64_t> &excluding = {});
  // The view's current serial (0 for an unknown display); cheap.
  uint64_t serial(os::displays::DisplayID display, ViewKind kind);
  // The pixels of the view (an image's `view`) that changed from serial
  // `since` to `until`; nullopt when that is not known (too long ago, the
  // whole view changed, or the view now shows other windows).
  std::optional<std::vector<PixelRect>> changes(os::displays::DisplayID display, uint64_t view, uint64_t since,
                                                uint64_t until);

  // The capture view without the windows numbered in `excluding`, as it
  // stands; nullopt for a display the desktop does not have. Cheap.
  std::optional<ViewStamp> captureStamp(os::displays::DisplayID display, const std::vector<int64_t> &excluding = {});
  // Composes that capture view straight into `target`, a buffer of the
  // caller's (capture streams: their pool buffers are the frames they send,
  // so no view is composed here and copied there). A target that shows an
  // earlier serial of the same view takes in only what changed since, and
  // the rectangles of `also` (what the caller drew over it); sets its serial,
  // view, bounds and scale. Resized (target untouched) when the screen's
  // pixel size is no longer the target's. NotNow (target untouched) when
  // `stop` was asked for before this call's turn to compose came, or the
  // turn did not come within 2 s. Throws std::bad_alloc as image().
  Composed composeInto(os::displays::DisplayID display, const std::vector<int64_t> &excluding, ScreenImage &target,
                       const std::vector<PixelRect> &also = {}, std::stop_token stop = {});

  // The desktop's windows, shown or not, as the window server last listed
  // them; any thread.
  void setWindowList(std::vector<ListedWindow> windows);
  std::vector<ListedWindow> windowList();

  // Called (on some desktop thread, without desktop locks held) after any
  // view of any screen may have changed. Returns a token for removeObserver.
  int64_t addObserver(std::function<void()> changed);
  void removeObserver(int64_t token);

  // Tells the compositor that everything it draws changed; observers are told.
  void invalidate();
  // Told by the configuration after it changed from `before` to `after`,
  // without configuration locks held. Only screens whose geometry, scale or
  // desktop picture changed are recomposed.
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
