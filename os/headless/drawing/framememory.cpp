#include "drawing/framememory.h"

#include <atomic>
#include <new>

#include <sys/mman.h>

namespace headless {

namespace {
std::atomic<int64_t> mapped{0};
constexpr size_t kHugeFrom = 4 << 20;
} // namespace

FrameMemory::FrameMemory(size_t size) : size_(size) {
  if (size == 0) return;
  void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // On huge pages where the system has them: a frame is written whole, and
  // its first write then takes a few page faults instead of one per 4 KB.
  if (size >= kHugeFrom) madvise(p, size, MADV_HUGEPAGE);
  bytes_ = static_cast<uint8_t *>(p);
  mapped += static_cast<int64_t>(size);
}

FrameMemory::~FrameMemory() {
  if (!bytes_) return;
  munmap(bytes_, size_);
  mapped -= static_cast<int64_t>(size_);
}

int64_t FrameMemory::mappedBytes() { return mapped.load(); }

} // namespace headless
