// What the window server hands the compositor: immutable snapshots of the
// windows on the desktop and the rectangles that changed since the last one.
// Snapshots are shared across threads and never change once published.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>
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

// A scene's windows, back to front, in chunks that scenes share: a scene
// made from the last one with one window replaced copies that window's
// chunk alone, not the list. A chunk is written only while this list is its
// one holder.
class WindowList {
public:
  static constexpr size_t kChunk = 64;

  class const_iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = WindowSnapshot;
    using difference_type = std::ptrdiff_t;
    using pointer = const WindowSnapshot *;
    using reference = const WindowSnapshot &;
    const_iterator() = default;
    const_iterator(const WindowList *list, size_t at) : list_(list), at_(at) {}
    reference operator*() const { return (*list_)[at_]; }
    pointer operator->() const { return &(*list_)[at_]; }
    const_iterator &operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      auto was = *this;
      ++at_;
      return was;
    }
    bool operator==(const const_iterator &o) const { return at_ == o.at_; }

  private:
    const WindowList *list_ = nullptr;
    size_t at_ = 0;
  };

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void reserve(size_t) {}
  const WindowSnapshot &operator[](size_t i) const { return (*chunks_[i / kChunk])[i % kChunk]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  void push_back(WindowSnapshot window) {
    if (size_ % kChunk == 0) {
      chunks_.push_back(std::make_shared<std::vector<WindowSnapshot>>());
      chunks_.back()->reserve(kChunk);
    }
    own(chunks_.back()).push_back(std::move(window));
    ++size_;
  }
  void replace(size_t i, WindowSnapshot window) { own(chunks_[i / kChunk])[i % kChunk] = std::move(window); }

private:
  std::vector<WindowSnapshot> &own(std::shared_ptr<std::vector<WindowSnapshot>> &chunk) {
    if (chunk.use_count() > 1) chunk = std::make_shared<std::vector<WindowSnapshot>>(*chunk);
    return *chunk;
  }
  std::vector<std::shared_ptr<std::vector<WindowSnapshot>>> chunks_;
  size_t size_ = 0;
};

// Which windows meet which part of the global display space, for scenes
// whose windows lie where they did: squares of kCell points, each with the
// places (in `windows`) of the windows whose frames meet it, back to front.
// Filled once, by the compositor, when a composition of part of a screen
// first needs it; scenes with the same frames in the same order share it.
struct LayoutIndex {
  static constexpr double kCell = 128;
  std::once_flag filled;
  std::unordered_map<int64_t, std::vector<uint32_t>> cells; // by cellKey
  std::vector<uint32_t> everywhere; // windows too large to list per cell
  static int64_t cellKey(int64_t cx, int64_t cy) { return (cx << 32) ^ (cy & 0xffffffff); }
};

struct Scene {
  WindowList windows; // back to front
  // Null: compositions look at every window.
  std::shared_ptr<LayoutIndex> layout;
};

// A rectangle of the global display space whose pixels changed; `captured`
// when the change shows in the capture view too.
struct Damage {
  os::gfx::Rect rect;
  bool captured = true;
};

} // namespace headless
