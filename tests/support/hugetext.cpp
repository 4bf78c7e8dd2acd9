#include "support/hugetext.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace vt::test {

namespace {

constexpr size_t kBlock = size_t{16} << 20;

} // namespace

HugeText::HugeText(size_t length, char fill, const char *tail) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t blocks = length / kBlock, rest = length % kBlock, extra = std::strlen(tail);
  const size_t tailMapped = (rest + extra + 1 + page - 1) / page * page;
  mapped_ = blocks * kBlock + tailMapped;
  void *base = ::mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return;
  char *at = static_cast<char *>(base);
  bool ok = true;
  if (blocks > 0) {
    int fd = ::memfd_create("vt-huge-text", MFD_CLOEXEC);
    ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(kBlock)) == 0;
    if (ok) {
      void *block = ::mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      ok = block != MAP_FAILED;
      if (ok) {
        std::memset(block, fill, kBlock);
        ::munmap(block, kBlock);
      }
    }
    for (size_t i = 0; ok && i < blocks; ++i)
      ok = ::mmap(at + i * kBlock, kBlock, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
    if (fd >= 0) ::close(fd);
  }
  char *end = at + blocks * kBlock;
  ok = ok && ::mmap(end, tailMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
  if (!ok) {
    ::munmap(base, mapped_);
    return;
  }
  std::memset(end, fill, rest);
  std::memcpy(end + rest, tail, extra + 1);
  base_ = base;
}

HugeText::~HugeText() {
  if (base_) ::munmap(base_, mapped_);
}

} // namespace vt::test
