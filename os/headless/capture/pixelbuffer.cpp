// Pixel buffers: the base address is readable only while the buffer is locked.
#include "os/capture.h"

namespace os::capture {

namespace {
constexpr int32_t kInvalidArgument = -6661;
}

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

void *PixelBuffer::baseAddress() { return locks_.load() > 0 && !bytes_.empty() ? bytes_.data() : nullptr; }

} // namespace os::capture
