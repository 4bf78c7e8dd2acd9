// What the window server hands the compositor: immutable snapshots of the
// windows on the desktop and the rectangles that changed since the last one.
// Snapshots are shared across threads and never change once published.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "os/geometry.h"

namespace headless {

// Leaves bytes it makes room for as they are (no zero fill): pixel memory that
// is written whole before it is read.
template <class T> struct UninitializedAllocator : std::allocator<T> {
  template <class U> struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U> UninitializedAllocator(const UninitializedAllocator<U> &) noexcept {}
  template <class U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
  template <class U, class... Args> void construct(U *p, Args &&...args) {
    ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
  }
};

// A square of a window's pixels: premultiplied BGRA, rows of size * 4 bytes.
struct Tile {
  static constexpr int64_t size = 128;
  std::vector<uint8_t, UninitializedAllocator<uint8_t>> pixels; // made without a fill: the tiles' writer fills them
  bool opaque = false; // every pixel has alpha 255
};

// A window's pixels as tiles, so that a change replaces only the tiles it
// touched and earlier snapshots keep theirs.
struct Surface {
  int64_t width = 0, height = 0; // pixels
  int64_t columns = 0, rows = 0; // tiles
  std::vector<std::shared_ptr<const Tile>> tiles; // row-major, top row first
};

// One window as the screens show it.
struct WindowSnapshot {
  int64_t window = 0;
  os::gfx::Rect frame; // global display space, points
  double scale = 1;    // surface pixels per point
  bool captured = true; // shown in the capture view (sharing type not none)
  bool opaque = false;  // every pixel of the surface is opaque
  std::shared_ptr<const Surface> surface;
};

struct Scene {
  std::vector<WindowSnapshot> windows; // back to front
};

// A rectangle of the global display space whose pixels changed; `captured`
// when the change shows in the capture view too.
struct Damage {
  os::gfx::Rect rect;
  bool captured = true;
};

} // namespace headless
