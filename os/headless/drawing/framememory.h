// Frame-sized pixel memory (screen views, desktop pictures, capture buffers,
// bitmaps of windows on large screens), mapped straight from the system and
// given back to it when let go. Taken from the allocator instead, such
// buffers land in the per-thread arenas of whichever capture thread asked,
// and each thread that comes and goes leaves an arena behind that keeps its
// frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace headless {

class FrameMemory {
public:
  // Zero-filled; throws std::bad_alloc when the system has no room for it.
  explicit FrameMemory(size_t size);
  ~FrameMemory();
  FrameMemory(const FrameMemory &) = delete;
  FrameMemory &operator=(const FrameMemory &) = delete;

  uint8_t *data() { return bytes_; }
  const uint8_t *data() const { return bytes_; }
  size_t size() const { return size_; }

  // All frame memory mapped at the moment, in bytes.
  static int64_t mappedBytes();

private:
  uint8_t *bytes_ = nullptr;
  size_t size_ = 0;
};

// A handle on shared frame memory, used like a byte vector.
class FramePixels {
public:
  FramePixels() = default;
  explicit FramePixels(size_t size) : memory_(size ? std::make_shared<FrameMemory>(size) : nullptr) {}
  explicit FramePixels(std::shared_ptr<FrameMemory> memory) : memory_(std::move(memory)) {}

  uint8_t *data() { return memory_ ? memory_->data() : nullptr; }
  const uint8_t *data() const { return memory_ ? memory_->data() : nullptr; }
  size_t size() const { return memory_ ? memory_->size() : 0; }
  bool empty() const { return size() == 0; }
  uint8_t &operator[](size_t i) { return data()[i]; }
  const uint8_t &operator[](size_t i) const { return data()[i]; }
  uint8_t *begin() { return data(); }
  uint8_t *end() { return data() + size(); }
  const uint8_t *begin() const { return data(); }
  const uint8_t *end() const { return data() + size(); }

  const std::shared_ptr<FrameMemory> &memory() const { return memory_; }

private:
  std::shared_ptr<FrameMemory> memory_;
};

} // namespace headless
