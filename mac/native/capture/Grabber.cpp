#include "capture/Grabber.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "frame/Export.h"
#include "frame/Rendezvous.h"
#include "os/log.h"

namespace vt {

namespace {

namespace cap = os::capture;

constexpr double kStartWait = 5.0;
constexpr double kStopWait = 3.0;
constexpr double kUpdateWait = 3.0;
constexpr int64_t kQueueDepth = 5;

// Keeps a pixel buffer's base address locked for reading while in scope.
class ReadLock {
public:
  explicit ReadLock(cap::PixelBuffer &pixels) : pixels_(pixels) {
    pixels_.lockBaseAddress(cap::PixelBuffer::kLockReadOnly);
  }
  ~ReadLock() { pixels_.unlockBaseAddress(cap::PixelBuffer::kLockReadOnly); }
  ReadLock(const ReadLock &) = delete;
  ReadLock &operator=(const ReadLock &) = delete;

private:
  cap::PixelBuffer &pixels_;
};

// The packed row and frame sizes of a w x h image read from rows of `stride`
// bytes; false when the image is empty, its rows are shorter than its pixels
// or a size does not fit.
bool packedLayout(int64_t w, int64_t h, int64_t stride, size_t &row, size_t &frame) {
  int64_t rowBytes = 0, sourceBytes = 0;
  if (w <= 0 || h <= 0 || __builtin_mul_overflow(w, int64_t{4}, &rowBytes) || stride < rowBytes ||
      __builtin_mul_overflow(stride, h, &sourceBytes) ||
      __builtin_mul_overflow(static_cast<size_t>(rowBytes), static_cast<size_t>(h), &frame))
    return false;
  row = static_cast<size_t>(rowBytes);
  return true;
}

} // namespace

namespace {
std::shared_ptr<os::dispatch::Queue> sampleQueue() {
  static auto *queue = new std::shared_ptr<os::dispatch::Queue>(
      os::dispatch::Queue::serial("com.veltrane.vtnative.capture")); // never destroyed
  return *queue;
}
} // namespace

Grabber::Grabber() : queue(sampleQueue()) {}

int32_t Grabber::start(const DisplayEntry &display, bool showCursor,
                       const std::vector<std::shared_ptr<cap::Window>> &excluding) {
  stop();
  // Sharing type none no longer keeps a window out of capture: the filter
  // names the windows to leave out.
  auto filter = std::make_shared<cap::ContentFilter>(display.scDisplay, excluding);
  auto configuration = std::make_shared<cap::StreamConfiguration>();
  configuration->setWidth(display.pixelWidth);
  configuration->setHeight(display.pixelHeight);
  configuration->setPixelFormat(cap::kPixelFormatBGRA);
  configuration->setShowsCursor(showCursor);
  configuration->setQueueDepth(kQueueDepth);
  configuration->setMinimumFrameInterval({1, 30});
  auto started = std::make_shared<cap::Stream>(filter, configuration, shared_from_this());
  if (!started->addStreamOutput(shared_from_this(), cap::OutputType::Screen, queue, nullptr)) return -2;

  // The error slot lives in the exchange: an answer after the wait is dropped.
  Rendezvous<std::shared_ptr<cap::Error>> slot;
  started->startCapture(slot.answer());
  auto error = slot.wait(os::dispatch::after(kStartWait)).value_or(nullptr);
  if (error) {
    os::log::write("vt_capture start error: " + error->description());
    return -3;
  }
  std::lock_guard guard(lock);
  stream = std::move(started);
  display_ = display.scDisplay;
  return 0;
}

void Grabber::exclude(const std::vector<std::shared_ptr<cap::Window>> &windows) {
  std::shared_ptr<cap::Stream> running;
  std::shared_ptr<cap::Display> display;
  {
    std::lock_guard guard(lock);
    running = stream;
    display = display_;
  }
  if (!running) return;
  // The answer lives in the exchange: one after the wait is dropped.
  Rendezvous<std::shared_ptr<cap::Error>> updated;
  running->updateContentFilter(std::make_shared<cap::ContentFilter>(display, windows), updated.answer());
  updated.wait(os::dispatch::after(kUpdateWait));
}

void Grabber::stop() {
  std::shared_ptr<cap::Stream> stopping;
  {
    std::lock_guard guard(lock);
    stopping = std::move(stream);
    stream = nullptr;
  }
  if (!stopping) return;
  Rendezvous<std::shared_ptr<cap::Error>> stopped;
  stopping->stopCapture(stopped.answer());
  stopped.wait(os::dispatch::after(kStopWait));
}

std::shared_ptr<cap::Stream> Grabber::retire() {
  std::shared_ptr<cap::Stream> running;
  std::shared_ptr<cap::PixelBuffer> dropped; // let go after `lock`
  std::lock_guard guard(lock);
  retired_ = true;
  running = std::move(stream);
  stream = nullptr;
  dropped = std::move(latest);
  latestWidth = latestHeight = 0;
  return running;
}

void Grabber::didOutputSampleBuffer(cap::Stream &, const cap::SampleBuffer &sample, cap::OutputType type) noexcept {
  // Idle, blank and suspended samples hold no complete new image.
  if (type != cap::OutputType::Screen || !sample.isValid() || sample.frameStatus() != cap::FrameStatus::Complete)
    return;
  auto pixels = sample.imageBuffer();
  if (!pixels) return;
  int64_t w = pixels->width(), h = pixels->height(), stride = pixels->bytesPerRow();
  size_t row = 0, need = 0;
  {
    ReadLock locked(*pixels);
    if (!pixels->baseAddress() || !packedLayout(w, h, stride, row, need)) return;
  }
  // No host buffer holds more (its capacity is 32-bit): such a frame could
  // never be copied out.
  if (need > static_cast<size_t>(INT32_MAX)) return;
  std::shared_ptr<cap::PixelBuffer> dropped; // the frame before, let go after `lock`
  std::lock_guard guard(lock);
  if (retired_) return;
  dropped = std::exchange(latest, std::move(pixels));
  latestWidth = w;
  latestHeight = h;
  ++generation;
}

Grabber::StopReason Grabber::reasonOf(int64_t code) {
  switch (code) {
  case -3817: return UserStopped;
  case -3815: return DisplayGone;
  case -3801: return PermissionGone; // the person declined or withdrew the permission
  default: return SystemStopped;
  }
}

void Grabber::didStopWithError(cap::Stream &stopped, const cap::Error &error) noexcept {
  std::shared_ptr<cap::Stream> released; // let go after `lock`
  std::shared_ptr<cap::PixelBuffer> dropped;
  {
    std::lock_guard guard(lock);
    if (retired_ || stream.get() != &stopped) return; // a stream this grabber no longer holds
    stopReason_ = reasonOf(error.code);
    retired_ = true; // the stream sends nothing more
    released = std::move(stream);
    stream = nullptr;
    dropped = std::move(latest);
    latestWidth = latestHeight = 0;
  }
  absorb([&] { os::log::write("vt_capture stopped: " + error.description()); });
}

Grabber::StopReason Grabber::stopReason() {
  std::lock_guard guard(lock);
  return stopReason_;
}

int32_t Grabber::copyLatest(uint8_t *buffer, int64_t capacity, int64_t &width, int64_t &height) {
  std::shared_ptr<cap::PixelBuffer> copied; // let go after `lock`: the stream may compose into it again
  std::lock_guard guard(lock);
  if (latestWidth == 0 || latestHeight == 0) return -2;
  width = latestWidth;
  height = latestHeight;
  // The size check comes first, so a frame refused for a small buffer stays
  // new; no buffer at all has room for nothing.
  // The sizes were checked when the sample came.
  const size_t row = static_cast<size_t>(latestWidth) * 4, need = row * static_cast<size_t>(latestHeight);
  if (!buffer || static_cast<int64_t>(need) > capacity) return -1;
  if (generation == lastConsumed || !latest) return 0;
  {
    ReadLock locked(*latest);
    const auto *base = static_cast<const uint8_t *>(latest->baseAddress());
    if (!base) return 0;
    const auto stride = static_cast<size_t>(latest->bytesPerRow());
    if (stride == row) {
      std::memcpy(buffer, base, need);
    } else {
      for (int64_t y = 0; y < latestHeight; ++y)
        std::memcpy(buffer + static_cast<size_t>(y) * row, base + static_cast<size_t>(y) * stride, row);
    }
  }
  lastConsumed = generation;
  copied = std::move(latest);
  return 1;
}

StoppingStreams &StoppingStreams::shared() {
  static auto *streams = new StoppingStreams; // never destroyed
  return *streams;
}

void StoppingStreams::stop(std::shared_ptr<cap::Stream> stream) {
  if (!stream) return;
  static auto *queue = new std::shared_ptr<os::dispatch::Queue>(
      os::dispatch::Queue::serial("com.veltrane.vtnative.capture.retire")); // never destroyed
  std::shared_ptr<cap::Stream> oldest; // released outside the lock
  uint64_t id;
  {
    std::lock_guard guard(lock);
    id = ++next_;
    pending_.emplace_back(id, stream);
    if (pending_.size() > kMaxPending) {
      oldest = std::move(pending_.front().second);
      pending_.erase(pending_.begin());
    }
  }
  stream->stopCapture([id](std::shared_ptr<cap::Error>) { shared().release(id); });
  (*queue)->asyncAfter(kStopWait, [id] { shared().release(id); });
}

size_t StoppingStreams::pending() {
  std::lock_guard guard(lock);
  return pending_.size();
}

void StoppingStreams::release(uint64_t id) {
  std::shared_ptr<cap::Stream> released;
  {
    std::lock_guard guard(lock);
    auto it = std::find_if(pending_.begin(), pending_.end(), [id](const auto &p) { return p.first == id; });
    if (it == pending_.end()) return;
    released = std::move(it->second);
    pending_.erase(it);
  }
}

Grabber::State Grabber::state() {
  std::lock_guard guard(lock);
  return {latestWidth, latestHeight, generation, lastConsumed, stream != nullptr};
}

} // namespace vt
