// Paths: rectangles and rounded rectangles, fills, strokes and fillRect.
#include "pixels.h"

using namespace os::gfx;
using vt::test::near;
using vt::test::pixelAtPoint;
using vt::test::premultiplied;
using vt::test::rgb255;

namespace {

struct Canvas {
  std::unique_ptr<BitmapContext> context = BitmapContext::create({200, 120}, 2);
  Context::Scope scope{context.get()};
  vt::test::Pixel at(double x, double y) { return pixelAtPoint(*context, x, y, 2); }
};

} // namespace

TEST(Path, RoundedRectFillsItsInsideAndLeavesTheCornersOut) {
  Canvas canvas;
  Path::roundedRect(Rect(20, 20, 160, 80), 16, 16).fill(Color::white(1, 0.5));
  EXPECT_TRUE(near(canvas.at(100, 60), premultiplied(255, 255, 255, 0.5)));
  EXPECT_TRUE(near(canvas.at(22, 60), premultiplied(255, 255, 255, 0.5)));  // straight left edge
  EXPECT_TRUE(near(canvas.at(100, 98), premultiplied(255, 255, 255, 0.5))); // straight top edge
  for (auto [x, y] : {std::pair{21.0, 21.0}, {178.5, 21.0}, {21.0, 98.5}, {178.5, 98.5}})
    EXPECT_TRUE(near(canvas.at(x, y), {})) << x << ", " << y;
}

TEST(Path, RadiiAreClampedToHalfTheSize) {
  Canvas canvas;
  // Radii far beyond the size make an ellipse inscribed in the rectangle.
  Path::roundedRect(Rect(20, 20, 160, 80), 500, 500).fill(rgb255(0, 128, 255));
  EXPECT_TRUE(near(canvas.at(100, 60), premultiplied(0, 128, 255, 1)));
  EXPECT_TRUE(near(canvas.at(21, 60), premultiplied(0, 128, 255, 1)));  // left end of the ellipse
  EXPECT_TRUE(near(canvas.at(100, 99), premultiplied(0, 128, 255, 1))); // top of the ellipse
  EXPECT_TRUE(near(canvas.at(30, 30), {}));
  EXPECT_TRUE(near(canvas.at(170, 90), {}));
}

TEST(Path, StrokeDrawsTheOutlineOnly) {
  Canvas canvas;
  Path path = Path::roundedRect(Rect(20, 20, 160, 80), 10, 10);
  path.setLineWidth(4);
  EXPECT_EQ(path.lineWidth(), 4);
  path.stroke(rgb255(255, 0, 0));
  EXPECT_TRUE(near(canvas.at(100, 20.5), premultiplied(255, 0, 0, 1)));
  EXPECT_TRUE(near(canvas.at(100, 19), premultiplied(255, 0, 0, 1)));  // half the width outside
  EXPECT_TRUE(near(canvas.at(179.5, 60), premultiplied(255, 0, 0, 1)));
  EXPECT_TRUE(near(canvas.at(100, 60), {}));
  EXPECT_TRUE(near(canvas.at(100, 25), {}));
}

TEST(Path, FillBlendsOverWhileFillRectReplaces) {
  Canvas canvas;
  Path::rect(Rect(0, 0, 200, 120)).fill(rgb255(0, 0, 255));
  Path::rect(Rect(0, 0, 100, 120)).fill(rgb255(255, 0, 0, 0.5));
  Path::fillRect(Rect(100, 0, 100, 120), rgb255(255, 0, 0, 0.5));
  EXPECT_TRUE(near(canvas.at(50, 60), {128, 0, 128, 255}));               // half red over blue
  EXPECT_TRUE(near(canvas.at(150, 60), premultiplied(255, 0, 0, 0.5))); // blue is gone
}
