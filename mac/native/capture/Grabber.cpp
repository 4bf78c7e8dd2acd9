#include "capture/Grabber.h"

#include <cstring>

#include "frame/Rendezvous.h"
#include "os/log.h"

namespace vt {

namespace {

namespace cap = os::capture;

constexpr double kStartWait = 5.0;
constexpr double kStopWait = 3.0;
constexpr int64_t kQueueDepth = 5;

} // namespace

Grabber::Grabber() : queue(os::dispatch::Queue::serial("com.veltrane.vtnative.capture")) {}

int32_t Grabber::start(const DisplayEntry &display, bool showCursor) {
  stop();
  auto filter = std::make_shared<cap::ContentFilter>(display.scDisplay, std::vector<std::shared_ptr<cap::Window>>{});
  auto configuration = std::make_shared<cap::StreamConfiguration>();
  configuration->setWidth(display.pixelWidth);
  configuration->setHeight(display.pixelHeight);
  configuration->setPixelFormat(cap::kPixelFormatBGRA);
  configuration->setShowsCursor(showCursor);
  configuration->setQueueDepth(kQueueDepth);
  configuration->setMinimumFrameInterval({1, 30});
  auto started = std::make_shared<cap::Stream>(filter, configuration, nullptr);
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
  return 0;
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

void Grabber::didOutputSampleBuffer(cap::Stream &, const cap::SampleBuffer &sample, cap::OutputType type) {
  if (type != cap::OutputType::Screen || !sample.isValid()) return;
  auto pixels = sample.imageBuffer();
  if (!pixels) return;
  pixels->lockBaseAddress(cap::PixelBuffer::kLockReadOnly);
  int64_t w = pixels->width(), h = pixels->height(), stride = pixels->bytesPerRow();
  const auto *base = static_cast<const uint8_t *>(pixels->baseAddress());
  if (!base) {
    pixels->unlockBaseAddress(cap::PixelBuffer::kLockReadOnly);
    return;
  }
  // Copy outside `lock` into the spare frame, reallocated only for a new size.
  size_t row = static_cast<size_t>(w) * 4, need = row * static_cast<size_t>(h);
  if (spare_.size() != need || !spare_.data()) spare_ = PackedFrame(need);
  if (static_cast<size_t>(stride) == row) {
    std::memcpy(spare_.data(), base, need);
  } else {
    for (int64_t y = 0; y < h; ++y)
      std::memcpy(spare_.data() + static_cast<size_t>(y) * row, base + y * stride, row);
  }
  {
    std::lock_guard guard(lock);
    std::swap(latest, spare_);
    latestWidth = w;
    latestHeight = h;
    ++generation;
  }
  pixels->unlockBaseAddress(cap::PixelBuffer::kLockReadOnly);
}

} // namespace vt
