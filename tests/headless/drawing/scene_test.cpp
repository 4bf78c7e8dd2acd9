// A whole scene as the panel and the overlay draw one: gradient background
// with a glow, a card with its highlight line, a line of text and the SVG
// logo. Set VT_GFX_SCENE to a file name to get the picture as PNG.
#include "drawing/clip.h"
#include "pixels.h"

#include <cstdlib>

using namespace os::gfx;
using vt::test::near;
using vt::test::pixelAtPoint;
using vt::test::premultiplied;
using vt::test::rgb255;

namespace {

void drawBackground(DrawingContext &dc, double w, double h) {
  auto backdrop = Gradient::create(deviceRGB(), {rgb255(22, 29, 56), rgb255(8, 12, 28)}, {0, 1});
  dc.drawLinearGradient(*backdrop, {0, h}, {0, 0}, 0);
  auto glow = Gradient::create(deviceRGB(), {rgb255(92, 116, 255, 0.2), rgb255(92, 116, 255, 0)}, {0, 1});
  dc.drawRadialGradient(*glow, {w * 0.5, h - 6}, 0, {w * 0.5, h - 6}, 0.72 * w, 0);
}

void drawCard(BitmapContext &context, Rect frame) {
  headless::translateAndClip(context, frame.origin, frame.size);
  double w = frame.width(), h = frame.height();
  Path card = Path::roundedRect(Rect(0, 0, w, h).insetBy(0.5, 0.5), 16, 16);
  card.fill(Color::white(1, 0.05));
  card.setLineWidth(1);
  card.stroke(Color::white(1, 0.11));
  DrawingContext *dc = context.drawingContext();
  dc->saveGState();
  dc->clipToRect(Rect(18, h - 2, w - 36, 1.4));
  auto line = Gradient::create(deviceRGB(), {Color::white(1, 0), Color::white(1, 0.22), Color::white(1, 0)},
                               {0, 0.5, 1});
  dc->drawLinearGradient(*line, {18, 0}, {w - 18, 0}, 0);
  dc->restoreGState();
  headless::restoreClip(context);
}

} // namespace

TEST(Scene, PanelLookComesOut) {
  const double w = 520, h = 300, scale = 2;
  auto context = BitmapContext::create({w, h}, scale);
  ASSERT_TRUE(context);
  Context::Scope scope(context.get());
  drawBackground(*context->drawingContext(), w, h);
  drawCard(*context, Rect(20, 20, 480, 150));

  auto logo = Image::fromFile(std::string(VT_TEST_DATA) + "/logo.svg");
  ASSERT_TRUE(logo);
  logo->drawInRect(Rect(22, h - 92, 68, 68), CompositingOperation::SourceOver, 1);

  TextAttributes title;
  title.font = Font::system(20, FontWeight::Semibold);
  title.foregroundColor = Color::white(1, 0.92);
  AttributedString("Fernwartung – Sitzung aktiv", title).drawInRect(Rect(106, h - 70, 390, 30));
  TextAttributes body;
  body.font = Font::system(13);
  body.foregroundColor = Color::white(1, 0.55);
  body.paragraphStyle = ParagraphStyle{TextAlignment::Natural, LineBreakMode::TruncatingTail, 0};
  AttributedString("Ein Techniker sieht Ihren Bildschirm und kann Maus und Tastatur bedienen, solange die "
                   "Sitzung läuft.",
                   body)
      .drawInRect(Rect(40, 120, 440, 20));

  if (const char *out = std::getenv("VT_GFX_SCENE")) {
    EXPECT_TRUE(headless::writePNG(out, context->pixelWidth(), context->pixelHeight(), context->stride(), context->pixels()));
  }

  // Flat areas: the darker navy at the bottom, the card's faint white over
  // the background beside it, the logo's white foot.
  EXPECT_TRUE(near(pixelAtPoint(*context, 5, 0.2, scale), premultiplied(8, 12, 28, 1)));
  vt::test::Pixel beside = pixelAtPoint(*context, 10, 60, scale), onCard = pixelAtPoint(*context, 30, 60, scale);
  auto lit = [](int c) { return static_cast<int>(std::lround(c * 0.95 + 255 * 0.05)); };
  EXPECT_TRUE(near(onCard, {lit(beside.b), lit(beside.g), lit(beside.r), 255}));
  EXPECT_TRUE(near(pixelAtPoint(*context, 22 + 34, h - 92 + 68 - 89.5 * 68 / 120, scale), premultiplied(255, 255, 255, 1)));
}
