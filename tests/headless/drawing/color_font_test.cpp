// Colours and fonts as plain values.
#include <gtest/gtest.h>

#include "drawing/textlines.h"
#include "os/gfx.h"

using namespace os::gfx;

TEST(Color, CalibratedRGBKeepsBlackWhiteAndGreysNeutral) {
  Color black = Color::calibratedRGB(0, 0, 0, 1), white = Color::calibratedRGB(1, 1, 1, 0.4);
  EXPECT_NEAR(black.red, 0, 1e-6);
  EXPECT_NEAR(black.blue, 0, 1e-6);
  EXPECT_NEAR(white.red, 1, 1e-3);
  EXPECT_NEAR(white.green, 1, 1e-3);
  EXPECT_NEAR(white.blue, 1, 1e-3);
  // Alpha takes no part in the gamma conversion, so it's compared exactly while the colours get a
  // tolerance.
  EXPECT_DOUBLE_EQ(white.alpha, 0.4);
  // Gamma 1.8 to the sRGB curve: a generic mid grey is a lighter sRGB grey.
  Color grey = Color::calibratedRGB(0.5, 0.5, 0.5, 1);
  // 0.5 to the power 1.8 is about 0.287 in linear light, which the sRGB curve encodes as about
  // 0.57.
  EXPECT_NEAR(grey.red, 0.57, 0.01);
  EXPECT_NEAR(grey.green, grey.red, 1e-3);
  EXPECT_NEAR(grey.blue, grey.red, 1e-3);
}

// A primary of one colour space is a mixture in another, so the bounds are loose for the main
// component and its neighbours; what must hold strictly is the range 0 to 1.
TEST(Color, CalibratedPrimariesStayInsideSRGB) {
  Color red = Color::calibratedRGB(1, 0, 0, 1), green = Color::calibratedRGB(0, 1, 0, 1);
  EXPECT_GT(red.red, 0.9);
  EXPECT_LT(red.green, 0.2);
  EXPECT_LT(red.blue, 0.2);
  EXPECT_GT(green.green, 0.9);
  EXPECT_LT(green.red, 0.4);
  for (double c : {red.red, red.green, red.blue, green.red, green.green, green.blue}) {
    EXPECT_GE(c, 0);
    EXPECT_LE(c, 1);
  }
}

// No conversion happens here, so the components are compared exactly.
TEST(Color, GreysAndSRGBKeepTheirComponents) {
  EXPECT_EQ(Color::white(1, 0.55), (Color{1, 1, 1, 0.55}));
  EXPECT_EQ(Color::sRGB(139 / 255.0, 154 / 255.0, 1, 1), (Color{139 / 255.0, 154 / 255.0, 1, 1}));
  EXPECT_EQ(Color::clear().alpha, 0);
}

TEST(Font, SystemFontsAndWeightNames) {
  EXPECT_EQ(Font::system(13), Font("Inter", 13, FontWeight::Regular));
  EXPECT_EQ(Font::boldSystem(15), Font("Inter", 15, FontWeight::Bold));
  EXPECT_EQ(Font::monospacedSystem(11, FontWeight::Semibold), Font("JetBrains Mono", 11, FontWeight::Semibold));
  struct Case {
    FontWeight weight;
    const char *name;
  } cases[] = {{FontWeight::Regular, "regular"},
               {FontWeight::Medium, "medium"},
               {FontWeight::Semibold, "semibold"},
               {FontWeight::Bold, "bold"}};
  // Compares the characters of the names, not the pointers.
  for (const auto &c : cases) EXPECT_STREQ(headless::weightName(c.weight), c.name);
}
