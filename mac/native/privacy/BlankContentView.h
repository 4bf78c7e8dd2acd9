// What a blanking window shows: a dark backdrop, a soft glow, the logo and
// the notice that the screen is locked for remote maintenance.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/view.h"

namespace vt {

class BlankContentView : public os::View {
public:
  using os::View::View;
  std::string className() const override { return "BlankContentView"; }
  bool isOpaque() const override { return true; }
  void drawRect(os::gfx::Rect dirty) override;

  static constexpr const char *notice = "Dieser Bildschirm ist gerade für die Fernwartung gesperrt.";

  // Where the parts go in a view of `size`, in its own coordinates.
  struct Layout {
    double m;                 // the smaller side
    os::gfx::Point centre;    // 6 % of the height above the middle
    double glowRadius;
    os::gfx::Rect logo;       // a square; kept free without a logo
    double fontSize;
    os::gfx::Rect text;       // its top edge 24 points below the logo
  };
  static Layout layout(os::gfx::Size size);

  // Draws a two-colour radial gradient from `centre` (radius 0) out to
  // `radius` (points), nothing beyond, into the current context at `scale`
  // pixels a point, over the whole pixels of its square.
  // Only its bands of rows that meet `within` (points) are computed and drawn.
  static void drawGlow(const os::gfx::Gradient &glow, os::gfx::Point centre, double radius, double scale,
                       os::gfx::Rect within = {-1e15, -1e15, 2e15, 2e15});

  // What drawBackdropAndGlow works out once for one pair of gradients, kept
  // from call to call. The backdrop's rows are made again for a view of
  // another number of pixel rows (they depend on nothing else).
  struct Prepared {
    std::vector<uint32_t> backdropRows; // the backdrop's colour of each pixel row, top first
    std::vector<uint32_t> glowColours;  // the glow's distinct premultiplied colours, centre outwards
    std::vector<uint16_t> glowIndex;    // each distance step's colour in glowColours
  };

  // The backdrop (from its first colour at the top of `size` to its last at
  // the bottom) with the glow over it, drawn as one opaque layer where
  // `within` is whole pixels: every pixel as drawLinearGradient and then
  // drawGlow give it, each computed and written once.
  static void drawBackdropAndGlow(const os::gfx::Gradient &backdrop, const os::gfx::Gradient &glow,
                                  os::gfx::Size size, os::gfx::Point centre, double radius, double scale,
                                  os::gfx::Rect within, Prepared &prepared);

private:
  // Kept from one band's drawing to the next; made again for another size.
  os::gfx::Size laidOutFor_;
  std::optional<Layout> layout_;
  Prepared prepared_;
  bool logoLoaded_ = false;
  std::shared_ptr<os::gfx::Image> logo_;
};

} // namespace vt
