// Points, sizes and rectangles in points (doubles). Which way y grows depends
// on the space: the global display space has y down from the top-left of the
// main display; window and view coordinates have y up from the bottom-left.
//
// Threads:    any thread: plain values.
// Failures:   none.
// Ownership:  values, copied freely.
// Exceptions: none.
#pragma once

#include <algorithm>

#pragma GCC visibility push(default)

namespace os::gfx {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point &) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size &) const = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  Rect(Point o, Size s) : origin(o), size(s) {}

  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  Rect insetBy(double dx, double dy) const {
    return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
  }
  bool operator==(const Rect &) const = default;
};

// The part two rectangles share; empty when they do not meet.
inline Rect intersect(const Rect &a, const Rect &b) {
  double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
  double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// The smallest rectangle that holds both; an empty one adds nothing.
inline Rect unite(const Rect &a, const Rect &b) {
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
  double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
  return {x0, y0, x1 - x0, y1 - y0};
}

// True when the open interiors of the two rectangles meet.
inline bool overlaps(const Rect &a, const Rect &b) {
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

} // namespace os::gfx

#pragma GCC visibility pop
