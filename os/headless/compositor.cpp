// Stand-in composition: each screen shows a flat desktop colour. The window
// server replaces this with real composition of windows over the desktop
// picture, keeping the interface of compositor.h.
#include "compositor.h"

#include <map>
#include <mutex>

#include "desktop.h"

namespace headless {

namespace {

// The mutex guards the serial, the cached images and the observers. A cached image is current only
// while its own serial equals this one, so raising the serial makes the whole cache stale at once.
struct State {
  std::mutex mutex;
  uint64_t serial = 1;
  std::map<std::pair<os::displays::DisplayID, int>, std::shared_ptr<ScreenImage>> images;
  std::map<int64_t, std::function<void()>> observers;
  int64_t nextToken = 1;
};

State &state() {
  static State *s = new State;
  return *s;
}

} // namespace

Compositor &Compositor::shared() {
  static Compositor *c = new Compositor;
  return *c;
}

// Images are built on demand, one slot per display and view kind. A stale slot gets a new image
// rather than new pixels, so a caller still holding the old pointer keeps an unchanged picture.
std::shared_ptr<const ScreenImage> Compositor::image(os::displays::DisplayID display, ViewKind kind) {
  auto screen = Desktop::shared().screen(display);
  if (!screen) return nullptr;
  auto &s = state();
  std::lock_guard lock(s.mutex);
  auto &slot = s.images[{display, static_cast<int>(kind)}];
  // The size is compared as well because a screen can change its pixel size without the serial
  // moving.
  if (!slot || slot->serial != s.serial || slot->width != screen->pixelWidth() ||
      slot->height != screen->pixelHeight()) {
    auto img = std::make_shared<ScreenImage>();
    img->width = screen->pixelWidth();
    img->height = screen->pixelHeight();
    img->stride = img->width * 4;
    img->pixels.resize(static_cast<size_t>(img->stride * img->height));
    for (size_t i = 0; i + 3 < img->pixels.size(); i += 4) {
      img->pixels[i] = 0x8c;     // B
      img->pixels[i + 1] = 0x5a; // G
      img->pixels[i + 2] = 0x3a; // R
      img->pixels[i + 3] = 0xff;
    }
    img->serial = s.serial;
    slot = img;
  }
  return slot;
}

uint64_t Compositor::serial(os::displays::DisplayID display, ViewKind) {
  // Serials start at 1, so 0 can only mean that there is no such screen.
  if (!Desktop::shared().screen(display)) return 0;
  std::lock_guard lock(state().mutex);
  return state().serial;
}

int64_t Compositor::addObserver(std::function<void()> changed) {
  auto &s = state();
  std::lock_guard lock(s.mutex);
  s.observers[s.nextToken] = std::move(changed);
  return s.nextToken++;
}

void Compositor::removeObserver(int64_t token) {
  std::lock_guard lock(state().mutex);
  state().observers.erase(token);
}

void Compositor::invalidate() {
  // Observers are copied under the lock and called after it is released, because one that calls
  // image() or removeObserver() would otherwise deadlock on the same mutex.
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(state().mutex);
    ++state().serial;
    for (auto &[token, fn] : state().observers) observers.push_back(fn);
  }
  for (auto &fn : observers) fn();
}

} // namespace headless
