// The capture exports: start a grabber and make it current, copy its latest
// frame out when it is new, retire it.
#include <cstring>
#include <utility>

#include "VtNative.h"
#include "capture/DisplayCache.h"
#include "capture/Grabber.h"
#include "frame/Export.h"

namespace vt {

std::mutex &grabberLock() {
  static auto *lock = new std::mutex; // never destroyed
  return *lock;
}

std::shared_ptr<Grabber> &currentGrabber() {
  static auto *slot = new std::shared_ptr<Grabber>;
  return *slot;
}

} // namespace vt

extern "C" {

int32_t vt_capture_start(int32_t display, int32_t showCursor, int32_t *width, int32_t *height) noexcept {
  return vt::absorb(-3, [&] {
    auto entry = vt::DisplayCache::shared().at(display);
    if (!entry) return -1;
    *width = vt::narrow(entry->pixelWidth);
    *height = vt::narrow(entry->pixelHeight);
    std::shared_ptr<vt::Grabber> replaced;
    int32_t result;
    {
      std::lock_guard guard(vt::grabberLock());
      auto grabber = std::make_shared<vt::Grabber>();
      result = grabber->start(*entry, showCursor != 0);
      if (result == 0) replaced = std::exchange(vt::currentGrabber(), std::move(grabber));
    }
    // The capture it replaced ends too, outside grabberLock.
    if (replaced) replaced->stop();
    return result;
  });
}

int32_t vt_capture_frame(uint8_t *buffer, int32_t capacity, int32_t *width, int32_t *height) noexcept {
  return vt::absorb(-2, [&] {
    std::shared_ptr<vt::Grabber> grabber;
    {
      std::lock_guard guard(vt::grabberLock());
      grabber = vt::currentGrabber();
    }
    if (!grabber) return -2;
    std::lock_guard guard(grabber->lock);
    if (grabber->latestWidth == 0 || grabber->latestHeight == 0) return -2;
    *width = vt::narrow(grabber->latestWidth);
    *height = vt::narrow(grabber->latestHeight);
    int64_t need = grabber->latestWidth * grabber->latestHeight * 4;
    if (need > capacity) return -1;
    if (grabber->generation == grabber->lastConsumed) return 0;
    std::memcpy(buffer, grabber->latest.data(), static_cast<size_t>(need));
    grabber->lastConsumed = grabber->generation;
    return 1;
  });
}

void vt_capture_stop(void) noexcept {
  vt::absorb([] {
    std::shared_ptr<vt::Grabber> grabber;
    {
      std::lock_guard guard(vt::grabberLock());
      grabber = std::exchange(vt::currentGrabber(), nullptr);
    }
    if (grabber) grabber->stop();
  });
}

} // extern "C"
