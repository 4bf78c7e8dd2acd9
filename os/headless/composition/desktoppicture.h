// A screen's desktop picture, decoded and drawn as its options say: by
// default scaled to fill the screen, cut evenly on the long side.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "drawing/framememory.h"
#include "config/configuration.h"

namespace headless {

// The desktop's own colour where no picture shows (sRGB 58, 90, 140).
constexpr uint8_t kDesktopBlue = 0x8c, kDesktopGreen = 0x5a, kDesktopRed = 0x3a;
// Picture files past this size are not read.
constexpr uintmax_t kLargestPictureFile = 64ull << 20;

struct DesktopPicture {
  std::string path;
  std::map<std::string, std::string> options;
  int64_t width = 0, height = 0; // the screen's pixels
  FramePixels pixels;            // rows of width * 4 bytes; empty: the flat colour

  bool fits(const ScreenConfig &screen) const {
    return path == screen.desktopPicture && options == screen.desktopPictureOptions &&
           width == screen.pixelWidth() && height == screen.pixelHeight();
  }
};

// Reads, decodes and scales the screen's picture; slow, so callers hold no
// lock that others wait for. A picture that cannot be shown (missing, too
// large, not an image) gives the flat colour and one stderr line per file.
std::shared_ptr<const DesktopPicture> loadDesktopPicture(const ScreenConfig &screen);

} // namespace headless
