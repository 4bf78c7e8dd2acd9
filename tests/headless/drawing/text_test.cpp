// Attributed strings: measuring (wrapping, truncation, line limits, kern) and
// drawing (colour, placement, upright glyphs). Fonts differ between machines,
// so sizes are compared with each other, never with fixed figures.
#include "pixels.h"

#include <algorithm>

using namespace os::gfx;
using vt::test::pixelAt;
using vt::test::rgb255;

namespace {

const char *longText = "Erlauben Sie die Fernwartung? Ohne Ihre Antwort wird der Zugriff nach Ablauf der Frist "
                       "automatisch abgelehnt.";

// A line count of 0 sets no limit, so by default a string wraps into as many lines as it needs.
AttributedString text(const std::string &s, LineBreakMode mode = LineBreakMode::WordWrapping, int lines = 0,
                      double size = 13) {
  TextAttributes attributes;
  attributes.font = Font::system(size);
  attributes.paragraphStyle = ParagraphStyle{TextAlignment::Natural, mode, lines};
  return AttributedString(s, attributes);
}

// The height of one line on this machine, the unit for the other tests. A zero in the size given
// to boundingSize leaves that direction unbounded: {0, 0} measures freely, {200, 0} wraps at 200
// with any height.
double lineHeight(double size = 13) { return text("Hg", LineBreakMode::WordWrapping, 0, size).boundingSize({0, 0}).height; }

// Rows and columns (from the top-left of the buffer) that hold visible ink.
struct Ink {
  // The value -1 stands for no ink yet. inkOf sets all four together, so any() needs to look at
  // only one of them.
  int64_t top = -1, bottom = -1, left = -1, right = -1;
  bool any() const { return top >= 0; }
};

// Rows are visited from the top down, so the first hit fixes the top and the latest one is the
// bottom. An alpha above 64 counts as ink, which skips the faintest edge pixels. It works only on
// a bitmap without a background, as opaque pixels of any colour would count.
Ink inkOf(BitmapContext &context) {
  Ink ink;
  for (int64_t row = 0; row < context.pixelHeight(); ++row)
    for (int64_t x = 0; x < context.pixelWidth(); ++x)
      if (pixelAt(context, x, row).a > 64) {
        if (ink.top < 0) ink.top = row;
        ink.bottom = row;
        ink.left = ink.left < 0 ? x : std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
      }
  return ink;
}

} // namespace

TEST(AttributedString, OneLineMeasuresOneLineHigh) {
  double line = lineHeight();
  EXPECT_GT(line, 13);
  EXPECT_LT(line, 26);
  Size size = text("Verbunden").boundingSize({0, 0});
  EXPECT_NEAR(size.height, line, 0.01);
  EXPECT_GT(size.width, 30);
  EXPECT_GT(text("Verbunden mit").boundingSize({0, 0}).width, size.width);
  // An empty string has no height either, not even that of one empty line.
  EXPECT_EQ(text("").boundingSize({100, 100}), (Size{0, 0}));
  // One font point is one user point: twice the size, twice the line.
  EXPECT_NEAR(lineHeight(26), 2 * line, 1);
}

TEST(AttributedString, DefaultsToTheSystemFontAt13) {
  // The empty attributes set neither font nor paragraph style, so both defaults are compared with
  // the explicit values of text().
  EXPECT_EQ(AttributedString("Verbunden", {}).boundingSize({0, 0}), text("Verbunden").boundingSize({0, 0}));
}

TEST(AttributedString, WordWrappingBreaksIntoLines) {
  double line = lineHeight();
  double full = text("Zugriff abgelehnt").boundingSize({0, 0}).width;
  double two = text("Zugriff abgelehnt").boundingSize({full * 0.75, 0}).height;
  EXPECT_NEAR(two, 2 * line, 1);
  Size wrapped = text(longText).boundingSize({200, 0});
  EXPECT_LE(wrapped.width, 200);
  // At a width of 200 the text needs more than three lines. MaximumLinesCutsTheRest relies on this
  // for its limits of 1 to 3 to cut something.
  EXPECT_GT(wrapped.height, 3 * line);
  // Only at word boundaries: the lines are the two words, not a full first line.
  Size words = text("Zugriff abgelehnt").boundingSize({full - 1, 0});
  EXPECT_NEAR(words.height, 2 * line, 1);
  double widest = std::max(text("Zugriff").boundingSize({0, 0}).width, text("abgelehnt").boundingSize({0, 0}).width);
  EXPECT_GE(words.width, widest - 0.5);
  EXPECT_LT(words.width, widest + 5);
}

TEST(AttributedString, MaximumLinesCutsTheRest) {
  double line = lineHeight();
  for (int lines : {1, 2, 3}) {
    Size size = text(longText, LineBreakMode::WordWrapping, lines).boundingSize({200, 0});
    EXPECT_NEAR(size.height, lines * line, 1) << lines << " lines";
    EXPECT_LE(size.width, 200);
  }
}

TEST(AttributedString, TruncationAndClippingKeepOneLine) {
  double line = lineHeight();
  for (auto mode : {LineBreakMode::TruncatingTail, LineBreakMode::TruncatingHead, LineBreakMode::TruncatingMiddle,
                    LineBreakMode::Clipping}) {
    // Neither the height nor the line count is limited here, so it is the mode alone that keeps
    // the text on one line.
    Size size = text(longText, mode).boundingSize({120, 0});
    EXPECT_NEAR(size.height, line, 0.01) << static_cast<int>(mode);
    EXPECT_LE(size.width, 120) << static_cast<int>(mode);
    // More than half of the width must stay in use, so cutting nearly everything away would fail.
    EXPECT_GT(size.width, 60) << static_cast<int>(mode);
  }
  // A text that fits is left alone.
  EXPECT_EQ(text("Online", LineBreakMode::TruncatingTail).boundingSize({120, 0}),
            text("Online").boundingSize({0, 0}));
}

TEST(AttributedString, KernAddsSpaceBetweenCharacters) {
  TextAttributes attributes;
  attributes.kern = 2;
  double plain = AttributedString("ONLINE", {}).boundingSize({0, 0}).width;
  double spaced = AttributedString("ONLINE", attributes).boundingSize({0, 0}).width;
  // Six letters with 2 points each make 12. The tolerance of 2.5 also accepts 10, where no space
  // follows the last letter.
  EXPECT_NEAR(spaced - plain, 6 * 2, 2.5);
}

TEST(AttributedString, DrawsUprightFromTheTopOfTheRect) {
  auto context = BitmapContext::create({200, 200}, 2);
  Context::Scope scope(context.get());
  TextAttributes attributes;
  attributes.font = Font::boldSystem(60);
  attributes.foregroundColor = rgb255(255, 0, 0);
  AttributedString("L", attributes).drawInRect(Rect(20, 20, 160, 160));
  Ink ink = inkOf(*context);
  ASSERT_TRUE(ink.any());
  // Inside the rect, in its first line at the top (rows count from the top).
  double line = AttributedString("L", attributes).boundingSize({0, 0}).height;
  // At scale 2 the bitmap has 400 rows. The rectangle's upper edge is at y = 180 of 200, which is
  // 20 points or 40 rows from the top.
  EXPECT_GE(ink.top, 2 * 20);
  EXPECT_LE(ink.bottom, 2 * (20 + line));
  EXPECT_GE(ink.left, 2 * 20);
  // An upright L has its long bar at the bottom.
  auto inkWidth = [&](int64_t row) {
    int64_t n = 0;
    for (int64_t x = 0; x < context->pixelWidth(); ++x) n += pixelAt(*context, x, row).a > 64;
    return n;
  };
  // The rows measured lie two pixels inside the ink, away from its smoothed edges. An upside-down
  // L would have its bar in the upper row and fail.
  EXPECT_GT(inkWidth(ink.bottom - 2), 2 * inkWidth(ink.top + 2));
  // The stem's inside is the text colour.
  vt::test::Pixel stem = pixelAt(*context, ink.left + 6, (ink.top + ink.bottom) / 2);
  // Six pixels from the left edge is three points into the stem, and the row halfway down is clear
  // of the bar.
  EXPECT_TRUE(vt::test::near(stem, vt::test::premultiplied(255, 0, 0, 1)));
}

TEST(AttributedString, CenteredTextLiesInTheMiddle) {
  auto context = BitmapContext::create({300, 40}, 1);
  Context::Scope scope(context.get());
  TextAttributes attributes;
  attributes.paragraphStyle = ParagraphStyle{TextAlignment::Center, LineBreakMode::WordWrapping, 0};
  AttributedString("Gesperrt", attributes).drawInRect(Rect(0, 0, 300, 40));
  Ink ink = inkOf(*context);
  ASSERT_TRUE(ink.any());
  // At scale 1 pixels equal points, so the middle of the ink should be near 150. The 4 allowed
  // leave room for the blank margins of the first and last glyph.
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 150, 4);
}

TEST(AttributedString, TailTruncatedTextDrawsInsideItsWidth) {
  auto context = BitmapContext::create({300, 40}, 1);
  Context::Scope scope(context.get());
  text(longText, LineBreakMode::TruncatingTail).drawInRect(Rect(10, 0, 150, 40));
  Ink ink = inkOf(*context);
  ASSERT_TRUE(ink.any());
  EXPECT_GE(ink.left, 10);
  // The rectangle starts at 10 and is 150 wide, so it ends at 160.
  EXPECT_LE(ink.right, 160);
  // Ink lower than two lines shows that the text was cut and not wrapped.
  EXPECT_LT(ink.bottom - ink.top, 2 * lineHeight());
}
