// Pixel buffers: the base address is readable only while the buffer is locked.
#include "capture/handles.h"

#include <atomic>

namespace os::capture {

namespace {
constexpr int32_t kInvalidArgument = -6661;
}

// `owner` is never read here; holding it keeps the memory behind `bytes` alive as long as the
// buffer.
struct PixelBuffer::Impl {
  int64_t width, height, bytesPerRow;
  std::shared_ptr<void> owner;
  uint8_t *bytes = nullptr;
  std::atomic<int> locks{0};
  static std::unique_ptr<PixelBuffer> make(std::unique_ptr<Impl> impl) {
    return std::unique_ptr<PixelBuffer>(new PixelBuffer(std::move(impl)));
  }
};

PixelBuffer::PixelBuffer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PixelBuffer::~PixelBuffer() = default;

int64_t PixelBuffer::width() const { return impl_->width; }
int64_t PixelBuffer::height() const { return impl_->height; }
int64_t PixelBuffer::bytesPerRow() const { return impl_->bytesPerRow; }

// Locks nest: after two locks, one unlock still leaves the address readable. The flags argument is
// ignored.
int32_t PixelBuffer::lockBaseAddress(uint64_t) {
  ++impl_->locks;
  return 0;
}

int32_t PixelBuffer::unlockBaseAddress(uint64_t) {
  int n = impl_->locks.load();
  // A failed exchange reloads `n`, so the count never drops below zero. With one lock held, `n`
  // stays 1 while the count becomes 0, giving success; another unlock reads 0 and returns the
  // error.
  while (n > 0 && !impl_->locks.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? 0 : kInvalidArgument;
}

void *PixelBuffer::baseAddress() { return impl_->locks.load() > 0 ? impl_->bytes : nullptr; }

} // namespace os::capture

namespace headless {

using os::capture::PixelBuffer;

std::shared_ptr<PixelBuffer> makePixelBuffer(int64_t width, int64_t height, int64_t bytesPerRow,
                                             std::vector<uint8_t> bytes) {
  // The size is kept, but `baseAddress()` then gives null even under a lock.
  if (bytes.empty()) return pixelBufferOver(width, height, bytesPerRow, nullptr, nullptr);
  auto held = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  // Taken before `held` is moved from, since argument evaluation order is unspecified.
  uint8_t *data = held->data();
  return pixelBufferOver(width, height, bytesPerRow, data, std::move(held));
}

std::unique_ptr<PixelBuffer> pixelBufferOver(int64_t width, int64_t height, int64_t bytesPerRow, uint8_t *bytes,
                                             std::shared_ptr<void> owner) {
  // The initializers follow the member order of `Impl`; `locks` is left out and starts at 0.
  return PixelBuffer::Impl::make(
      std::unique_ptr<PixelBuffer::Impl>(new PixelBuffer::Impl{width, height, bytesPerRow, std::move(owner), bytes}));
}

} // namespace headless
