// What the window server hands the compositor: immutable snapshots of the
// windows on the desktop and the rectangles that changed since the last one.
// Snapshots are shared across threads and never change once published.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "os/geometry.h"

namespace headless {

// A band of a window's pixels: `rows` pixel rows (the last band of a surface
// may have fewer) across the surface's whole width, premultiplied BGRA, rows
// of `stride` bytes. A window is drawn straight into its bands, and a change
// replaces only the bands it touched, so that earlier snapshots keep theirs.
// Opacity is known per column of tiles: squares of `rows` pixels on a side.
struct Band {
  static constexpr int64_t rows = 128;
  uint8_t *pixels = nullptr; // owned by the band
  int64_t stride = 0;        // bytes
  std::vector<uint8_t> opaque; // per tile column: every pixel has alpha 255
  std::shared_ptr<void> memory; // what holds `pixels`
};

// A window's pixels as bands, top first.
struct Surface {
  int64_t width = 0, height = 0; // pixels
  int64_t columns = 0, rows = 0; // tiles across, bands down
  std::vector<std::shared_ptr<const Band>> bands;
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
