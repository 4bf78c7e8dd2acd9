// Images: PNG and SVG files, pixels, drawing with an operation, an opacity
// and as a template, PNG encoding.
#include "pixels.h"

#include <fstream>

using namespace os::gfx;
using vt::test::near;
using vt::test::Pixel;
using vt::test::pixelAt;
using vt::test::pixelAtPoint;
using vt::test::premultiplied;
using vt::test::rgb255;
using vt::test::TempDir;

namespace {

// Premultiplied BGRA pixels: the top half one colour, the bottom half another.
std::vector<uint8_t> halves(int64_t w, int64_t h, Pixel top, Pixel bottom) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w * h * 4));
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      // The first row in memory is the top one. With an odd height the extra row goes to the
      // bottom half, as h / 2 rounds down.
      const Pixel &p = y < h / 2 ? top : bottom;
      uint8_t *d = &pixels[static_cast<size_t>((y * w + x) * 4)];
      d[0] = static_cast<uint8_t>(p.b), d[1] = static_cast<uint8_t>(p.g), d[2] = static_cast<uint8_t>(p.r),
      d[3] = static_cast<uint8_t>(p.a);
    }
  return pixels;
}

const Pixel red = premultiplied(255, 0, 0, 1), blue = premultiplied(0, 0, 255, 1);

// 100 x 50: red above, blue below.
const char *svgHalves = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50">
  <rect x="0" y="0" width="100" height="25" fill="#ff0000"/>
  <rect x="0" y="25" width="100" height="25" fill="#0000ff"/>
</svg>)";

// Draws the image once into a new context and hands that to the caller. The scope ends on return,
// so the context is no longer current by the time its pixels are read. Without a background the
// pixels around the image stay clear.
std::unique_ptr<BitmapContext> drawn(const Image &image, Size size, double scale, Rect rect,
                                     CompositingOperation op = CompositingOperation::SourceOver, double fraction = 1,
                                     const Color *background = nullptr) {
  auto context = BitmapContext::create(size, scale);
  Context::Scope scope(context.get());
  if (background) Path::rect(Rect({0, 0}, size)).fill(*background);
  image.drawInRect(rect, op, fraction);
  return context;
}

} // namespace

// PNG stores colours that aren't multiplied by alpha, so the translucent case also tests the
// conversion on writing and back on loading.
TEST(Image, PNGRoundTripKeepsSizeAndColours) {
  TempDir dir;
  struct Case {
    const char *name;
    Pixel top, bottom;
  } cases[] = {
      {"opaque.png", red, blue},
      {"translucent.png", premultiplied(255, 0, 0, 0.5), {}},
  };
  for (const auto &c : cases) {
    auto pixels = halves(30, 20, c.top, c.bottom);
    std::string path = dir.file(c.name);
    ASSERT_TRUE(headless::writePNG(path, 30, 20, 30 * 4, pixels.data())) << c.name;
    auto image = Image::fromFile(path);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->size(), (Size{30, 20})) << c.name;
    auto context = drawn(*image, {30, 20}, 1, Rect(0, 0, 30, 20));
    EXPECT_TRUE(near(pixelAt(*context, 15, 2), c.top)) << c.name;
    EXPECT_TRUE(near(pixelAt(*context, 15, 17), c.bottom)) << c.name;
  }
}

TEST(Image, WritePNGHonoursTheRowStride) {
  TempDir dir;
  // Rows padded to 64 bytes; the padding holds garbage.
  std::vector<uint8_t> pixels(64 * 4, 0x55);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x) {
      // Each row starts 64 bytes after the last but holds only 40 bytes of pixels; the other 24
      // must not reach the file.
      uint8_t *p = &pixels[y * 64 + x * 4];
      p[0] = 0, p[1] = 255, p[2] = 0, p[3] = 255;
    }
  ASSERT_TRUE(headless::writePNG(dir.file("stride.png"), 10, 4, 64, pixels.data()));
  auto image = Image::fromFile(dir.file("stride.png"));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (Size{10, 4}));
  auto context = drawn(*image, {10, 4}, 1, Rect(0, 0, 10, 4));
  EXPECT_TRUE(near(pixelAt(*context, 9, 3), premultiplied(0, 255, 0, 1)));
  // 8 bytes can't hold a row of 10 pixels, which needs 40, so the stride is refused. The next call
  // fails because its folder doesn't exist and isn't created.
  EXPECT_FALSE(headless::writePNG(dir.file("bad.png"), 10, 4, 8, pixels.data()));
  EXPECT_FALSE(headless::writePNG(dir.path() + "/missing/folder.png", 10, 4, 64, pixels.data()));
}

TEST(Image, FromBGRAKeepsTheTopRowAtTheTop) {
  // The pixel count and the size in points are separate: 8 x 8 pixels are shown as 4 x 4 points.
  auto image = Image::fromBGRA(8, 8, halves(8, 8, red, blue), {4, 4});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (Size{4, 4}));
  auto context = drawn(*image, {40, 40}, 1, Rect(0, 0, 40, 40));
  // Points have y up, so y = 35 of 40 is near the top and reads the first rows of the data.
  EXPECT_TRUE(near(pixelAtPoint(*context, 20, 35, 1), red));
  EXPECT_TRUE(near(pixelAtPoint(*context, 20, 5, 1), blue));
  // 8 x 8 pixels need 256 bytes, so 10 are refused, as is a width of zero below.
  EXPECT_FALSE(Image::fromBGRA(8, 8, std::vector<uint8_t>(10), {8, 8}));
  EXPECT_FALSE(Image::fromBGRA(0, 8, {}, {8, 8}));
}

TEST(Image, PNGDataEncodesAtTheScale) {
  TempDir dir;
  auto image = Image::fromBGRA(8, 8, halves(8, 8, red, blue), {8, 8});
  for (double scale : {1.0, 2.0}) {
    std::vector<uint8_t> png = image->pngData(scale);
    ASSERT_FALSE(png.empty());
    std::string path = dir.file("data.png");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it's loaded.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(png.data()),
                                                static_cast<std::streamsize>(png.size()));
    auto loaded = Image::fromFile(path);
    ASSERT_TRUE(loaded);
    // The loaded size follows the pixels alone: at scale 2 the file has 16 x 16 and the scale that
    // made it is not recovered.
    EXPECT_EQ(loaded->size(), (Size{8 * scale, 8 * scale}));
    auto context = drawn(*loaded, loaded->size(), 1, Rect({0, 0}, loaded->size()));
    EXPECT_TRUE(near(pixelAt(*context, 1, 1), red));
    EXPECT_TRUE(near(pixelAt(*context, 1, static_cast<int64_t>(8 * scale) - 1), blue));
  }
}

TEST(Image, SVGLoadsWithItsIntrinsicSizeAndDrawsUprightAndCrisp) {
  TempDir dir;
  auto image = Image::fromFile(dir.write("halves.svg", svgHalves));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (Size{100, 50}));
  // Drawn stretched into a square at scale 4: still a sharp edge in the middle.
  auto context = drawn(*image, {60, 60}, 4, Rect(10, 10, 40, 40));
  // The image fills y from 10 to 50, so its colours meet at 30. One pixel is 0.25 points high
  // here, and 30.1 and 29.8 fall in the rows on either side of that edge; an image enlarged from
  // 100 x 50 pixels would show a blend there.
  EXPECT_TRUE(near(pixelAtPoint(*context, 30, 49.9, 4), red));
  EXPECT_TRUE(near(pixelAtPoint(*context, 30, 30.1, 4), red));
  EXPECT_TRUE(near(pixelAtPoint(*context, 30, 29.8, 4), blue));
  EXPECT_TRUE(near(pixelAtPoint(*context, 30, 10.1, 4), blue));
  EXPECT_TRUE(near(pixelAtPoint(*context, 30, 5, 4), {}));
  EXPECT_TRUE(near(pixelAtPoint(*context, 55, 30, 4), {}));
}

TEST(Image, SVGFoundByContentAndSizedWithoutWidthAndHeight) {
  TempDir dir;
  // The extension says nothing about the format, so the contents must decide.
  auto byContent = Image::fromFile(dir.write("logo.img", svgHalves));
  ASSERT_TRUE(byContent);
  EXPECT_EQ(byContent->size(), (Size{100, 50}));
  auto viewBox = Image::fromFile(dir.write(
      "viewbox.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 30"><rect width="40" height="30"/></svg>)"));
  ASSERT_TRUE(viewBox);
  // Without width and height the size comes from the viewBox. With no viewBox either, the size is
  // 100 x 100, whatever the shapes inside measure.
  EXPECT_EQ(viewBox->size(), (Size{40, 30}));
  auto bare = Image::fromFile(dir.write("bare.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="4" height="4"/></svg>)"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->size(), (Size{100, 100}));
}

TEST(Image, MissingOrUnreadableFilesGiveNothing) {
  TempDir dir;
  auto png = halves(4, 4, red, blue);
  ASSERT_TRUE(headless::writePNG(dir.file("good.png"), 4, 4, 16, png.data()));
  std::ifstream in(dir.file("good.png"), std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. The whole file is
  // read so that half of it can serve as a truncated PNG, whose start is still valid.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Case {
    const char *name;
    std::string contents;
  } cases[] = {
      {"garbage.png", "this is not an image"},
      {"garbage.svg", "<svg this is not xml"},
      {"truncated.png", bytes.substr(0, bytes.size() / 2)},
      {"empty.svg", ""},
  };
  for (const auto &c : cases) EXPECT_FALSE(Image::fromFile(dir.write(c.name, c.contents))) << c.name;
  EXPECT_FALSE(Image::fromFile(dir.file("missing.png")));
  // A directory can exist and be opened by path, yet it must give no image.
  EXPECT_FALSE(Image::fromFile(dir.path()));
}

// Only the alpha of a template counts: red and blue both turn black, and partial alpha lets the
// white background through.
TEST(Image, TemplateImagesDrawTheirAlphaInBlack) {
  TempDir dir;
  Color white = Color::white(1, 1);
  for (bool svg : {false, true}) {
    std::shared_ptr<Image> image = svg ? Image::fromFile(dir.write("t.svg", svgHalves))
                                       : Image::fromBGRA(8, 8, halves(8, 8, red, premultiplied(0, 0, 255, 0.5)), {8, 8});
    ASSERT_TRUE(image);
    image->setTemplate(true);
    EXPECT_TRUE(image->isTemplate());
    auto context = drawn(*image, {40, 40}, 1, Rect(0, 0, 40, 40), CompositingOperation::SourceOver, 1, &white);
    EXPECT_TRUE(near(pixelAtPoint(*context, 20, 35, 1), premultiplied(0, 0, 0, 1))) << "svg " << svg;
    // The SVG's lower half is opaque and so turns black. The bitmap's has alpha 0.5, and half
    // black over white is 128 grey.
    Pixel bottom = svg ? premultiplied(0, 0, 0, 1) : premultiplied(128, 128, 128, 1);
    EXPECT_TRUE(near(pixelAtPoint(*context, 20, 5, 1), bottom)) << "svg " << svg;
  }
}

TEST(Image, CopyReplacesAndSourceOverBlendsWithTheFraction) {
  auto image = Image::fromBGRA(4, 4, halves(4, 4, premultiplied(255, 0, 0, 0.5), premultiplied(255, 0, 0, 0.5)),
                               {4, 4});
  Color blueColor = rgb255(0, 0, 255);
  // The fraction scales the image's alpha first. Red at 0.5 with fraction 0.5 counts as 0.25, so
  // drawn over blue it leaves 191 of blue and 64 of red. Copy drops the background instead, so the
  // result itself has alpha 0.25.
  struct Case {
    CompositingOperation op;
    double fraction;
    Pixel expected;
  } cases[] = {
      {CompositingOperation::SourceOver, 1, {128, 0, 128, 255}},
      {CompositingOperation::SourceOver, 0.5, {191, 0, 64, 255}},
      {CompositingOperation::Copy, 1, premultiplied(255, 0, 0, 0.5)},
      {CompositingOperation::Copy, 0.5, premultiplied(255, 0, 0, 0.25)},
  };
  for (const auto &c : cases) {
    auto context = drawn(*image, {40, 40}, 1, Rect(10, 10, 20, 20), c.op, c.fraction, &blueColor);
    EXPECT_TRUE(near(pixelAtPoint(*context, 20, 20, 1), c.expected))
        << "op " << static_cast<int>(c.op) << " fraction " << c.fraction;
    // Copy replaces pixels only within the rect; the background around it must survive, not be
    // cleared.
    EXPECT_TRUE(near(pixelAtPoint(*context, 5, 5, 1), blue)); // outside the rect nothing changes
  }
}
