// Texts of gigabytes that take little memory, for the exports' length
// limits: one block of a repeated byte mapped again and again into one
// stretch of address space, then a short tail and the NUL.
#pragma once

#include <cstddef>

namespace vt::test {

class HugeText {
public:
  // `length` bytes of `fill`, then `tail` and a NUL; check valid() (the
  // mapping may not be possible here).
  explicit HugeText(size_t length, char fill = 'a', const char *tail = "");
  ~HugeText();
  HugeText(const HugeText &) = delete;
  HugeText &operator=(const HugeText &) = delete;

  bool valid() const { return base_ != nullptr; }
  const char *c_str() const { return static_cast<const char *>(base_); }

private:
  void *base_ = nullptr;
  size_t mapped_ = 0;
};

// True in a ThreadSanitizer build, which keeps a history for every byte read:
// a test there cannot read gigabytes.
constexpr bool threadSanitizer() {
#if defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

} // namespace vt::test
