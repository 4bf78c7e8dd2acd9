// Bitmap contexts: pixel sizes, orientation, the current context, clipping
// and state, and contexts without a drawing context.
#include "drawing/clip.h"
#include "pixels.h"

using namespace os::gfx;
using vt::test::near;
using vt::test::pixelAt;
using vt::test::pixelAtPoint;
using vt::test::premultiplied;
using vt::test::rgb255;

// 10.3 x 7.2 at scale 2 is 20.6 x 14.4 pixels, rounded to the nearest: 21 x 14. An empty size is
// no error and still gives a context, with no pixels in it.
TEST(BitmapContext, PixelSizeIsPointsTimesScaleRounded) {
  struct Case {
    Size size;
    double scale;
    int64_t width, height;
  } cases[] = {
      {{100, 50}, 1, 100, 50},
      {{100, 50}, 2, 200, 100},
      {{10.3, 7.2}, 2, 21, 14},
      {{0, 0}, 2, 0, 0},
  };
  for (const auto &c : cases) {
    auto context = BitmapContext::create(c.size, c.scale);
    ASSERT_TRUE(context) << c.size.width << " x " << c.size.height << " @" << c.scale;
    EXPECT_EQ(context->pixelWidth(), c.width);
    EXPECT_EQ(context->pixelHeight(), c.height);
    // Rows may be padded, so code that walks the buffer must step by the stride and not by width *
    // 4.
    EXPECT_GE(context->stride(), c.width * 4);
  }
}

// A scale must be above zero, and a side of 40000 pixels is refused even though the other is
// small. Failure is a null pointer, not an exception.
TEST(BitmapContext, RefusesImpossibleSizes) {
  EXPECT_FALSE(BitmapContext::create({10, 10}, 0));
  EXPECT_FALSE(BitmapContext::create({10, 10}, -1));
  EXPECT_FALSE(BitmapContext::create({40000, 10}, 1));
}

TEST(BitmapContext, StartsTransparent) {
  auto context = BitmapContext::create({8, 8}, 2);
  // ASSERT stops at the first pixel that isn't clear, which spares a message for each of the 256.
  // The tolerance is 0, as nothing has been drawn.
  for (int64_t row = 0; row < context->pixelHeight(); ++row)
    for (int64_t x = 0; x < context->pixelWidth(); ++x) ASSERT_TRUE(near(pixelAt(*context, x, row), {}, 0));
}

TEST(BitmapContext, OriginIsBottomLeftWithYUp) {
  for (double scale : {1.0, 2.0}) {
    auto context = BitmapContext::create({100, 60}, scale);
    Context::Scope scope(context.get());
    Path::rect(Rect(0, 0, 20, 10)).fill(rgb255(255, 0, 0));
    int64_t h = context->pixelHeight();
    // Bottom rows of the buffer, left columns.
    EXPECT_TRUE(near(pixelAt(*context, 0, h - 1), premultiplied(255, 0, 0, 1)));
    // At scale 2 the buffer is 120 rows high and the fill covers columns 0 to 39 of rows 100 to
    // 119. This reads column 38 of row 100, the topmost filled row; the checks below read row 99
    // and column 40, just outside.
    EXPECT_TRUE(near(pixelAt(*context, static_cast<int64_t>(19 * scale), h - static_cast<int64_t>(10 * scale)),
                     premultiplied(255, 0, 0, 1)));
    EXPECT_TRUE(near(pixelAt(*context, 0, 0), {}));
    EXPECT_TRUE(near(pixelAt(*context, 0, h - 1 - static_cast<int64_t>(10 * scale)), {}));
    EXPECT_TRUE(near(pixelAt(*context, static_cast<int64_t>(20 * scale), h - 1), {}));
  }
}

// Scopes nest like a stack: the end of the inner one brings back the outer context, and the end of
// the outer one brings back null.
TEST(Context, ScopeMakesCurrentAndRestoresThePrevious) {
  auto outer = BitmapContext::create({4, 4}, 1);
  auto inner = BitmapContext::create({4, 4}, 1);
  EXPECT_EQ(Context::current(), nullptr);
  {
    Context::Scope a(outer.get());
    EXPECT_EQ(Context::current(), outer.get());
    {
      Context::Scope b(inner.get());
      EXPECT_EQ(Context::current(), inner.get());
    }
    EXPECT_EQ(Context::current(), outer.get());
  }
  EXPECT_EQ(Context::current(), nullptr);
}

// The context exists but is never made current, so paths and text have no target and must do
// nothing instead of failing.
TEST(Context, NothingDrawsWithoutACurrentContext) {
  auto context = BitmapContext::create({10, 10}, 1);
  Path::rect(Rect(0, 0, 10, 10)).fill(rgb255(255, 0, 0));
  Path::fillRect(Rect(0, 0, 10, 10), rgb255(255, 0, 0));
  AttributedString("Text", {}).drawInRect(Rect(0, 0, 10, 10));
  EXPECT_TRUE(near(pixelAt(*context, 5, 5), {}, 0));
}

TEST(DrawingContext, ClipLimitsDrawingUntilRestored) {
  auto context = BitmapContext::create({100, 100}, 2);
  Context::Scope scope(context.get());
  DrawingContext *dc = context->drawingContext();
  ASSERT_NE(dc, nullptr);
  dc->saveGState();
  dc->clipToRect(Rect(0, 0, 50, 100));
  // The fill is twice as wide as the clip, so only x from 0 to 50 may turn blue.
  Path::rect(Rect(0, 0, 100, 100)).fill(rgb255(0, 0, 255));
  dc->restoreGState();
  EXPECT_TRUE(near(pixelAtPoint(*context, 25, 50, 2), premultiplied(0, 0, 255, 1)));
  EXPECT_TRUE(near(pixelAtPoint(*context, 75, 50, 2), {}));

  Path::rect(Rect(60, 0, 40, 100)).fill(rgb255(0, 255, 0)); // the clip is gone
  EXPECT_TRUE(near(pixelAtPoint(*context, 75, 50, 2), premultiplied(0, 255, 0, 1)));
}

// Restoring with nothing saved must leave the context usable, which the fill afterwards shows.
TEST(DrawingContext, ExtraRestoresAreHarmless) {
  auto context = BitmapContext::create({20, 20}, 1);
  Context::Scope scope(context.get());
  DrawingContext *dc = context->drawingContext();
  dc->restoreGState();
  dc->restoreGState();
  Path::rect(Rect(0, 0, 20, 20)).fill(rgb255(255, 255, 255));
  EXPECT_TRUE(near(pixelAt(*context, 10, 10), premultiplied(255, 255, 255, 1)));
}

TEST(BitmapContext, WithoutDrawingContextStillFillsAndStrokes) {
  // The last argument asks for no drawing context. Fills and strokes go through the current
  // context, so they must work without one.
  auto context = BitmapContext::create({40, 40}, 2, false);
  EXPECT_EQ(context->drawingContext(), nullptr);
  Context::Scope scope(context.get());
  Path::rect(Rect(10, 10, 20, 20)).fill(rgb255(255, 0, 0));
  Path border = Path::rect(Rect(2, 2, 36, 36));
  border.setLineWidth(2);
  border.stroke(rgb255(0, 255, 0));
  EXPECT_TRUE(near(pixelAtPoint(*context, 20, 20, 2), premultiplied(255, 0, 0, 1)));
  // The stroke is centred on its path: with width 2 on the edge at x = 2 it covers x from 1 to 3,
  // so this point is inside it.
  EXPECT_TRUE(near(pixelAtPoint(*context, 2, 20, 2), premultiplied(0, 255, 0, 1)));
}

TEST(BitmapContext, TranslateAndClipDrawsInLocalCoordinates) {
  auto context = BitmapContext::create({100, 100}, 2);
  Context::Scope scope(context.get());
  // The view's origin moves to (40, 20) and its clip spans x 40 to 70 and y 20 to 50 in the
  // context. Local (5, 5) is therefore read at (45, 25), and the clear points lie left, right and
  // above.
  headless::translateAndClip(*context, {40, 20}, {30, 30});
  Path::rect(Rect(-100, -100, 300, 300)).fill(rgb255(255, 0, 0)); // clipped to the view
  Path::rect(Rect(0, 0, 10, 10)).fill(rgb255(0, 0, 255));         // the view's bottom-left corner
  headless::restoreClip(*context);
  EXPECT_TRUE(near(pixelAtPoint(*context, 45, 25, 2), premultiplied(0, 0, 255, 1)));
  EXPECT_TRUE(near(pixelAtPoint(*context, 65, 45, 2), premultiplied(255, 0, 0, 1)));
  EXPECT_TRUE(near(pixelAtPoint(*context, 35, 25, 2), {}));
  EXPECT_TRUE(near(pixelAtPoint(*context, 75, 25, 2), {}));
  EXPECT_TRUE(near(pixelAtPoint(*context, 45, 55, 2), {}));

  Path::rect(Rect(0, 0, 10, 10)).fill(rgb255(0, 255, 0)); // back in the context's own coordinates
  EXPECT_TRUE(near(pixelAtPoint(*context, 5, 5, 2), premultiplied(0, 255, 0, 1)));
}

// A view may restore too often or not often enough. Neither may reach past its own
// translateAndClip and restoreClip pair: surplus restores keep its clip, and saves left open end
// with it.
TEST(BitmapContext, RestoreUndoesWhatAViewLeftSaved) {
  auto context = BitmapContext::create({100, 100}, 1);
  Context::Scope scope(context.get());
  headless::translateAndClip(*context, {0, 0}, {50, 50});
  DrawingContext *dc = context->drawingContext();
  dc->saveGState();
  dc->clipToRect(Rect(0, 0, 10, 10)); // never restored by the view
  dc->restoreGState();
  dc->restoreGState(); // one too many: must not pop the view's own clip
  Path::rect(Rect(0, 0, 100, 100)).fill(rgb255(255, 0, 0));
  // This save and its 1 x 1 clip are left open, so restoreClip has to undo them along with the
  // view's own clip. Otherwise the blue fill at the end would be cut away.
  dc->saveGState();
  dc->clipToRect(Rect(0, 0, 1, 1));
  headless::restoreClip(*context);
  EXPECT_TRUE(near(pixelAtPoint(*context, 25, 25, 1), premultiplied(255, 0, 0, 1)));
  EXPECT_TRUE(near(pixelAtPoint(*context, 75, 75, 1), {}));

  Path::rect(Rect(60, 60, 40, 40)).fill(rgb255(0, 0, 255));
  EXPECT_TRUE(near(pixelAtPoint(*context, 75, 75, 1), premultiplied(0, 0, 255, 1)));
}
