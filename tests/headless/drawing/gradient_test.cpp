// Gradients: stops, ends, extension options and the drawing context's clip.
#include "pixels.h"

using namespace os::gfx;
using vt::test::near;
using vt::test::Pixel;
using vt::test::pixelAtPoint;
using vt::test::premultiplied;
using vt::test::rgb255;

namespace {

// Builds the plain two-stop gradient that most tests here draw into a fresh bitmap and then sample
// at chosen points. A gradient's colour depends on how far a point lies between its start and its
// end, so the sample points sit just inside the ends, halfway, or beyond them, where the options
// decide whether anything is painted. Expected pixels are premultiplied by alpha, as the bitmap
// stores them. The last test compares whole buffers instead.
std::shared_ptr<Gradient> twoColours(Color a, Color b) { return Gradient::create(deviceRGB(), {a, b}, {0, 1}); }

} // namespace

TEST(Gradient, CreateChecksItsStops) {
  Color red = rgb255(255, 0, 0), blue = rgb255(0, 0, 255);
  // Without colours there is no gradient, and when locations are given there must be one for each
  // colour.
  EXPECT_FALSE(Gradient::create(deviceRGB(), {}, {}));
  EXPECT_FALSE(Gradient::create(deviceRGB(), {red, blue}, {0, 0.5, 1}));
  auto even = Gradient::create(deviceRGB(), {red, blue, red}, {});
  ASSERT_TRUE(even);
  // Empty locations mean even spacing, so the middle one of three colours sits at 0.5.
  EXPECT_EQ(even->locations(), (std::vector<double>{0, 0.5, 1}));
  auto given = twoColours(red, blue);
  ASSERT_TRUE(given);
  EXPECT_EQ(given->colors(), (std::vector<Color>{red, blue}));
}

TEST(Gradient, LinearRunsFromTheStartColourToTheEndColour) {
  auto context = BitmapContext::create({200, 100}, 2);
  Context::Scope scope(context.get());
  auto gradient = twoColours(rgb255(22, 29, 56), rgb255(8, 12, 28));
  // Top of the view to its bottom, as a window background draws it.
  context->drawingContext()->drawLinearGradient(*gradient, {0, 100}, {0, 0}, 0);
  // At scale 2 a pixel is half a point high, so 99.6 falls in the top row and 0.1 in the bottom
  // one.
  EXPECT_TRUE(near(pixelAtPoint(*context, 100, 99.6, 2), premultiplied(22, 29, 56, 1)));
  EXPECT_TRUE(near(pixelAtPoint(*context, 5, 0.1, 2), premultiplied(8, 12, 28, 1)));
  // Halfway gives the mean of both colours: (22 + 8) / 2 = 15, (29 + 12) / 2 = 20.5 and (56 + 28)
  // / 2 = 42.
  EXPECT_TRUE(near(pixelAtPoint(*context, 100, 50, 2), premultiplied(15, 20, 42, 1)));
}

TEST(Gradient, LinearExtendsOnlyAsItsOptionsSay) {
  Color red = rgb255(255, 0, 0), blue = rgb255(0, 0, 255);
  Pixel redPixel = premultiplied(255, 0, 0, 1), bluePixel = premultiplied(0, 0, 255, 1), none{};
  struct Case {
    uint32_t options;
    Pixel before, after;
  } cases[] = {
      {0, none, none},
      {GradientDrawsBeforeStart, redPixel, none},
      {GradientDrawsAfterEnd, none, bluePixel},
      {GradientDrawsBeforeStart | GradientDrawsAfterEnd, redPixel, bluePixel},
  };
  for (const auto &c : cases) {
    auto context = BitmapContext::create({100, 20}, 2);
    Context::Scope scope(context.get());
    context->drawingContext()->drawLinearGradient(*twoColours(red, blue), {20, 0}, {80, 0}, c.options);
    // The first and last pixel columns between the ends at 20 and 80 are painted whatever the
    // options say.
    EXPECT_TRUE(near(pixelAtPoint(*context, 20.1, 10, 2), redPixel)) << "options " << c.options;
    EXPECT_TRUE(near(pixelAtPoint(*context, 79.6, 10, 2), bluePixel)) << "options " << c.options;
    // x = 10 lies before the start and x = 90 after the end, so these two depend on the options
    // alone.
    EXPECT_TRUE(near(pixelAtPoint(*context, 10, 10, 2), c.before)) << "options " << c.options;
    EXPECT_TRUE(near(pixelAtPoint(*context, 90, 10, 2), c.after)) << "options " << c.options;
  }
}

TEST(Gradient, RadialGlowFadesOutAndLeavesTheOutsideClear) {
  Color glow = rgb255(92, 116, 255, 0.2), clear = rgb255(92, 116, 255, 0);
  for (uint32_t options : {0u, uint32_t{GradientDrawsAfterEnd}}) {
    auto context = BitmapContext::create({200, 200}, 2);
    Context::Scope scope(context.get());
    context->drawingContext()->drawRadialGradient(*twoColours(glow, rgb255(0, 255, 0)), {100, 100}, 0, {100, 100},
                                                  90, options);
    // The start radius is 0, so the centre has the start colour itself; at alpha 0.2 it is stored
    // as about (18, 23, 51, 51).
    EXPECT_TRUE(near(pixelAtPoint(*context, 100, 100, 2), premultiplied(92, 116, 255, 0.2)));
    // Both points are outside the radius of 90: (100, 195) is 95 from the centre and (10, 10)
    // about 127. The green end colour makes an unwanted extension plain to see.
    Pixel outside = options ? premultiplied(0, 255, 0, 1) : Pixel{};
    EXPECT_TRUE(near(pixelAtPoint(*context, 100, 195, 2), outside)) << "options " << options;
    EXPECT_TRUE(near(pixelAtPoint(*context, 10, 10, 2), outside)) << "options " << options;
  }
  auto context = BitmapContext::create({200, 200}, 2);
  Context::Scope scope(context.get());
  // Both stops share one hue and only the alpha falls, so the glow reaches its edge without a
  // visible rim.
  context->drawingContext()->drawRadialGradient(*twoColours(glow, clear), {100, 100}, 0, {100, 100}, 50, 0);
  EXPECT_TRUE(near(pixelAtPoint(*context, 100, 149.9, 2), {}));
}

TEST(Gradient, RadialExtendsInsideTheStartCircleOnlyBeforeStart) {
  Color red = rgb255(255, 0, 0), blue = rgb255(0, 0, 255);
  for (uint32_t options : {uint32_t{GradientDrawsBeforeStart}, uint32_t{GradientDrawsAfterEnd}}) {
    auto context = BitmapContext::create({200, 200}, 1);
    Context::Scope scope(context.get());
    // The position is (distance - 20) / 40. The centre gives -0.5, which is before the start, and
    // the point near the corner gives about 2.8, which is after the end.
    context->drawingContext()->drawRadialGradient(*twoColours(red, blue), {100, 100}, 20, {100, 100}, 60, options);
    bool before = options == GradientDrawsBeforeStart;
    EXPECT_TRUE(near(pixelAtPoint(*context, 100, 100, 1), before ? premultiplied(255, 0, 0, 1) : Pixel{}));
    EXPECT_TRUE(near(pixelAtPoint(*context, 5, 5, 1), before ? Pixel{} : premultiplied(0, 0, 255, 1)));
  }
}

TEST(Gradient, HighlightLineStaysInsideItsClip) {
  // A card's top highlight: a thin clipped line, brightest in the middle,
  // fading out towards both ends.
  auto context = BitmapContext::create({200, 40}, 2);
  Context::Scope scope(context.get());
  // Over opaque black, white at alpha 0.5 becomes a grey of 128, so the blend can be read
  // directly.
  Path::rect(Rect(0, 0, 200, 40)).fill(rgb255(0, 0, 0));
  DrawingContext *dc = context->drawingContext();
  dc->saveGState();
  // The line covers x from 18 to 182, the same span as the gradient, and y from 30 to 34.
  dc->clipToRect(Rect(18, 30, 164, 4));
  auto gradient = Gradient::create(deviceRGB(), {Color::white(1, 0), Color::white(1, 0.5), Color::white(1, 0)},
                                   {0, 0.5, 1});
  dc->drawLinearGradient(*gradient, {18, 0}, {182, 0}, 0);
  dc->restoreGState();
  // (100 - 18) / 164 = 0.5, exactly at the brightest stop.
  EXPECT_TRUE(near(pixelAtPoint(*context, 100, 32, 2), premultiplied(128, 128, 128, 1)));
  EXPECT_TRUE(near(pixelAtPoint(*context, 18.1, 32, 2), premultiplied(0, 0, 0, 1)));
  // y = 20 is below the clip and y = 36 above it; the gradient itself has no limit in that
  // direction.
  EXPECT_TRUE(near(pixelAtPoint(*context, 100, 20, 2), premultiplied(0, 0, 0, 1)));
  EXPECT_TRUE(near(pixelAtPoint(*context, 100, 36, 2), premultiplied(0, 0, 0, 1)));
}

TEST(Gradient, RadialBetweenTwoSeparateCirclesPaintsTheConeBetweenThem) {
  auto context = BitmapContext::create({200, 200}, 1);
  Context::Scope scope(context.get());
  // With equal radii the cone is a band from y = 80 to 120 that ends in the round caps of the two
  // circles, at x = 20 and x = 180.
  context->drawingContext()->drawRadialGradient(*twoColours(rgb255(255, 0, 0), rgb255(0, 0, 255)), {40, 100}, 20,
                                                {160, 100}, 20, 0);
  // 25 and 175 lie in the outer halves of the two circles, which belong to the painted shape as
  // well.
  for (double x : {25.0, 99.5, 175.0}) EXPECT_EQ(pixelAtPoint(*context, x, 100, 1).a, 255) << x;
  EXPECT_GT(pixelAtPoint(*context, 25, 100, 1).r, 200);
  EXPECT_GT(pixelAtPoint(*context, 175, 100, 1).b, 200);
  // Two points beyond the caps and two beside the band, 50 from its axis where the radius is 20.
  for (auto [x, y] : {std::pair{10.0, 100.0}, {190.0, 100.0}, {100.0, 150.0}, {100.0, 50.0}})
    EXPECT_TRUE(near(pixelAtPoint(*context, x, y, 1), {})) << x << ", " << y;
}

// Gradients along the pixel rows are drawn a faster way; they must give the
// pixels that the general way gives, which a gradient a hair off the vertical
// takes, over a background, with translucent stops, a clip and each option.
TEST(Gradient, AVerticalGradientGivesThePixelsOfTheGeneralWay) {
  // The stops begin at 0.1 and end at 0.9, so the stretches between them and the gradient's ends
  // are compared too.
  auto gradient = Gradient::create(deviceRGB(), {rgb255(92, 116, 255, 0.22), rgb255(22, 29, 56), rgb255(5, 7, 18, 0.5)},
                                   {0.1, 0.6, 0.9});
  ASSERT_TRUE(gradient);
  auto draw = [&](double skew, uint32_t options) {
    auto context = BitmapContext::create({120, 90}, 2);
    Context::Scope scope(context.get());
    auto *dc = context->drawingContext();
    Path::fillRect({0, 0, 120, 90}, rgb255(204, 102, 26));
    dc->saveGState();
    // Fractional edges make the clip cover some pixels partly: 10.25 points at scale 2 is 20.5
    // pixels.
    dc->clipToRect({10.25, 5.5, 97, 71.3});
    dc->drawLinearGradient(*gradient, {60, 80.3}, {60 + skew, 12.7}, options);
    dc->restoreGState();
    // The bytes are copied out because the context, and its pixels with it, ends with this call.
    const uint8_t *p = context->pixels();
    return std::vector<uint8_t>(p, p + context->stride() * context->pixelHeight());
  };
  for (uint32_t options : {0u, uint32_t{GradientDrawsBeforeStart}, uint32_t{GradientDrawsAfterEnd},
                           uint32_t{GradientDrawsBeforeStart | GradientDrawsAfterEnd}}) {
    // A skew of 1e-7 points is far too small to change a colour, yet it keeps the axis from being
    // exactly vertical.
    auto fast = draw(0, options), general = draw(1e-7, options);
    ASSERT_EQ(fast.size(), general.size());
    size_t off = 0;
    // The two ways may round differently, so a difference of one step in a byte is allowed. The
    // subtraction is done in int and can go below zero.
    for (size_t i = 0; i < fast.size(); ++i)
      if (std::abs(fast[i] - general[i]) > 1) ++off;
    EXPECT_EQ(off, 0u) << "options " << options;
  }
}
