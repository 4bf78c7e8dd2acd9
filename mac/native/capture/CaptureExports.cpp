// The capture exports: start a grabber and make it current, copy its latest
// frame out when it is new, retire it.
#include <algorithm>
#include <utility>

#include "VtNative.h"
#include "capture/DisplayCache.h"
#include "capture/Grabber.h"
#include "frame/Export.h"
#include "frame/Post.h"
#include "frame/Rendezvous.h"

namespace vt {

namespace {
constexpr double kContentWait = 5.0;
}

std::mutex &grabberLock() {
  static auto *lock = new std::mutex; // never destroyed
  return *lock;
}

std::shared_ptr<Grabber> &currentGrabber() {
  static auto *slot = new std::shared_ptr<Grabber>;
  return *slot;
}

std::vector<std::shared_ptr<os::capture::Window>> &captureExclusions() {
  static auto *windows = new std::vector<std::shared_ptr<os::capture::Window>>; // never destroyed
  return *windows;
}

void excludeFromCapture(const std::vector<int64_t> &windowNumbers) {
  std::vector<std::shared_ptr<os::capture::Window>> windows;
  if (!windowNumbers.empty()) {
    // Windows not yet shown are listed too: the filter changes before they
    // come up. A late answer finds the exchange closed.
    Rendezvous<std::vector<std::shared_ptr<os::capture::Window>>> found;
    os::capture::ShareableContent::getExcludingDesktopWindows(
        false, false,
        [answer = found.answer(), windowNumbers](std::shared_ptr<os::capture::ShareableContent> content,
                                                 std::shared_ptr<os::capture::Error>) {
          std::vector<std::shared_ptr<os::capture::Window>> list;
          if (content)
            for (const auto &w : content->windows())
              if (std::find(windowNumbers.begin(), windowNumbers.end(), w->windowID()) != windowNumbers.end())
                list.push_back(w);
          answer(std::move(list));
        });
    windows = found.wait(os::dispatch::after(kContentWait)).value_or(windows);
  }
  // The lock orders the change after a start under way; the stream's update
  // is waited for outside it, so that polls and stops never wait behind it.
  std::shared_ptr<Grabber> grabber;
  {
    std::lock_guard guard(grabberLock());
    captureExclusions() = windows;
    grabber = currentGrabber();
  }
  if (grabber) grabber->exclude(windows);
}

std::shared_ptr<os::dispatch::Queue> &exclusionQueue() {
  static auto *queue = new std::shared_ptr<os::dispatch::Queue>(
      os::dispatch::Queue::serial("com.veltrane.vtnative.capture.exclude")); // never destroyed
  return *queue;
}

void excludeFromCaptureThen(std::vector<int64_t> windowNumbers, std::function<void()> then) {
  exclusionQueue()->async([windowNumbers = std::move(windowNumbers), then = std::move(then)] {
    // A change that failed posts nothing: windows it was to leave out of
    // capture must not come up.
    if (!absorb(false, [&] {
          excludeFromCapture(windowNumbers);
          return true;
        }))
      return;
    if (then) absorb([&] { postToMain(then); });
  });
}

namespace {

// A grabber that a new start replaced lets go of its frames and output at
// once; its stream's stop is asked for without waiting, so that neither the
// starting caller nor any thread waits out a stop (up to 3 s) for it.
void retire(const std::shared_ptr<Grabber> &grabber) noexcept {
  absorb([&] { StoppingStreams::shared().stop(grabber->retire()); });
}

} // namespace

} // namespace vt

extern "C" {

int32_t vt_capture_start(int32_t display, int32_t showCursor, int32_t *width, int32_t *height) noexcept {
  return vt::absorb(-3, [&] {
    auto entry = vt::DisplayCache::shared().at(display);
    if (!entry) return -1;
    vt::put(width, vt::narrow(entry->pixelWidth));
    vt::put(height, vt::narrow(entry->pixelHeight));
    std::shared_ptr<vt::Grabber> replaced;
    int32_t result;
    {
      std::lock_guard guard(vt::grabberLock());
      auto grabber = std::make_shared<vt::Grabber>();
      result = grabber->start(*entry, showCursor != 0, vt::captureExclusions());
      if (result == 0) replaced = std::exchange(vt::currentGrabber(), std::move(grabber));
    }
    if (replaced) vt::retire(replaced);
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
    int64_t w = 0, h = 0;
    int32_t result = grabber->copyLatest(buffer, capacity, w, h);
    if (result != -2) {
      vt::put(width, vt::narrow(w));
      vt::put(height, vt::narrow(h));
    }
    return result;
  });
}

int32_t vt_capture_stop_reason(void) noexcept {
  return vt::absorb(0, [] {
    std::shared_ptr<vt::Grabber> grabber;
    {
      std::lock_guard guard(vt::grabberLock());
      grabber = vt::currentGrabber();
    }
    return grabber ? static_cast<int32_t>(grabber->stopReason()) : 0;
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
