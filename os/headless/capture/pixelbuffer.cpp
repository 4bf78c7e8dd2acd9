// Pixel buffers: the base address is readable only while the buffer is locked.
#include "os/capture.h"

namespace os::capture {

namespace {
constexpr int32_t kInvalidArgument = -6661;
}

PixelBuffer::PixelBuffer(int64_t width, int64_t height, int64_t bytesPerRow, std::vector<uint8_t> bytes)
    : width_(width), height_(height), bytesPerRow_(bytesPerRow) {
  if (bytes.empty()) return;
  auto held = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  bytes_ = held->data();
  owner_ = std::move(held);
}

PixelBuffer::PixelBuffer(int64_t width, int64_t height, int64_t bytesPerRow, uint8_t *bytes,
                         std::shared_ptr<void> owner)
    : width_(width), height_(height), bytesPerRow_(bytesPerRow), owner_(std::move(owner)), bytes_(bytes) {}

int32_t PixelBuffer::lockBaseAddress(uint64_t) {
  ++locks_;
  return 0;
}

int32_t PixelBuffer::unlockBaseAddress(uint64_t) {
  int n = locks_.load();
  while (n > 0 && !locks_.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? 0 : kInvalidArgument;
}

void *PixelBuffer::baseAddress() { return locks_.load() > 0 ? bytes_ : nullptr; }

} // namespace os::capture
