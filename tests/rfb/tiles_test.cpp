// The tiles the VNC host sends for what changed between two frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "tiles.h"

namespace {

using Rect = std::tuple<int, int, int, int>; // x, y, width, height

// The tiles of the region, each as its rectangle: the region's bands are cut
// back into tiles, so that the answer does not depend on how pixman merges.
std::set<Rect> tilesOf(pixman_region16_t *region) {
  std::set<Rect> tiles;
  int count = 0;
  const pixman_box16_t *boxes = pixman_region_rectangles(region, &count);
  for (int i = 0; i < count; ++i)
    for (int y = boxes[i].y1; y < boxes[i].y2; y += rfb::kTile)
      for (int x = boxes[i].x1; x < boxes[i].x2; x += rfb::kTile)
        tiles.insert({x, y, std::min<int>(rfb::kTile, boxes[i].x2 - x), std::min<int>(rfb::kTile, boxes[i].y2 - y)});
  return tiles;
}

struct Case {
  const char *what;
  std::vector<std::pair<int, int>> changed; // pixels given a new value
  std::set<Rect> tiles;
};

TEST(Tiles, OnlyTheTilesHoldingAChangedPixelAreSent) {
  // 200 x 150: three full tile columns and one of 8, two full tile rows and one of 22.
  const int w = 200, h = 150;
  const Case cases[] = {
      {"nothing changed", {}, {}},
      {"a pixel inside a tile, off its first row", {{70, 100}}, {{64, 64, 64, 64}}},
      {"a pixel on a tile's last row and column", {{127, 63}}, {{64, 0, 64, 64}}},
      {"the right edge's narrow tile", {{199, 10}}, {{192, 0, 8, 64}}},
      {"the bottom edge's short tile", {{5, 149}}, {{0, 128, 64, 22}}},
      {"the corner tile", {{199, 149}}, {{192, 128, 8, 22}}},
      {"two tiles of one band, on different rows", {{1, 5}, {130, 60}}, {{0, 0, 64, 64}, {128, 0, 64, 64}}},
      {"two tiles of one band, on one row", {{10, 40}, {190, 40}}, {{0, 0, 64, 64}, {128, 0, 64, 64}}},
      {"one column in two bands", {{65, 63}, {65, 64}}, {{64, 0, 64, 64}, {64, 64, 64, 64}}},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> before(static_cast<size_t>(w) * h * 4, 0x20), now = before;
    for (auto [x, y] : c.changed) now[(static_cast<size_t>(y) * w + x) * 4 + 1] ^= 0xff; // green only
    pixman_region16_t region;
    pixman_region_init(&region);
    rfb::changedTiles(before.data(), now.data(), w, h, &region);
    EXPECT_EQ(tilesOf(&region), c.tiles) << c.what;
    pixman_region_fini(&region);
  }
}

TEST(Tiles, AWholeNewFrameIsEveryTile) {
  const int w = 130, h = 70;
  std::vector<uint8_t> before(static_cast<size_t>(w) * h * 4, 0), now(before.size(), 1);
  pixman_region16_t region;
  pixman_region_init(&region);
  rfb::changedTiles(before.data(), now.data(), w, h, &region);
  std::set<Rect> all;
  for (int y = 0; y < h; y += rfb::kTile)
    for (int x = 0; x < w; x += rfb::kTile) all.insert({x, y, std::min(rfb::kTile, w - x), std::min(rfb::kTile, h - y)});
  EXPECT_EQ(tilesOf(&region), all);
  pixman_region_fini(&region);
}

} // namespace
