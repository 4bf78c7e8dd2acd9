// What the screens show: windows composed by level and order over the desktop
// picture, at each screen's scale, in the local view and (without windows of
// sharing type none) in the capture view. Pixels are sampled in flat areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "drawing/pngfile.h"
#include "os/controls.h"
#include "os/displays.h"
#include "os/window.h"
#include "support/desk.h"
#include "support/host.h"
#include "support/tempdir.h"
#include "vtos.h"

namespace {

using os::gfx::Color;
using os::gfx::Rect;
using vt::test::near;
using vt::test::Rgba;
using vt::test::screenShot;

const Rgba desktopBlue{58, 90, 140, 255};

Color rgb(int r, int g, int b, double a = 1) { return Color::sRGB(r / 255.0, g / 255.0, b / 255.0, a); }

// A view filled with one colour.
class Swatch : public os::View {
public:
  Swatch(Rect frame, Color color) : View(frame), color_(color) {}
  void setColor(Color c) {
    color_ = c;
    setNeedsDisplay(true);
  }
  bool isOpaque() const override { return color_.alpha >= 1; }
  void drawRect(Rect) override { os::gfx::Path::rect(bounds()).fill(color_); }

private:
  Color color_;
};

// A borderless window filled with a colour, at a rectangle of window coordinates.
std::shared_ptr<os::Window> colourWindow(Rect frame, Color color) {
  auto w = os::Window::create(frame, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
  w->setBackgroundColor(color);
  w->orderFrontRegardless();
  return w;
}

// One screen of 1440 x 900 points at that scale; window coordinates then put
// global y = 900 - window y.
void oneScreen(double scale) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": )" +
                      std::to_string(scale) + "}]}");
}

class AtScale : public ::testing::TestWithParam<double> {};

TEST_P(AtScale, FlatColoursComeOutWithinTwo) {
  oneScreen(GetParam());
  auto opaque = colourWindow({100, 500, 200, 100}, rgb(22, 29, 56));
  auto translucent = colourWindow({400, 500, 200, 100}, rgb(20, 30, 60, 0.96));
  translucent->setOpaque(false);
  auto shot = screenShot(0, 0);
  EXPECT_EQ(shot.width, 1440 * GetParam());
  EXPECT_EQ(shot.height, 900 * GetParam());
  EXPECT_TRUE(near(shot.at(200, 350), {22, 29, 56, 255}));
  // 0.96 of the banner colour over the desktop's blue.
  auto mix = [](int top, int under) { return static_cast<int>(std::lround(top * 0.96 + under * 0.04)); };
  EXPECT_TRUE(near(shot.at(500, 350), {mix(20, 58), mix(30, 90), mix(60, 140), 255}));
  EXPECT_TRUE(near(shot.at(50, 50), desktopBlue));
  // The window's edges fall on its frame: one pixel inside and outside.
  double px = 1 / GetParam();
  EXPECT_TRUE(near(shot.at(100 + px / 2, 350), {22, 29, 56, 255}));
  EXPECT_TRUE(near(shot.at(100 - px / 2, 350), desktopBlue));
}

// A view redrawn alone: the rest of the tiles it touches (another view, the
// background) comes out as before, at every scale.
TEST_P(AtScale, ARedrawnViewLeavesTheRestOfItsTilesAsTheyWere) {
  oneScreen(GetParam());
  auto w = colourWindow({100, 300, 300, 300}, rgb(200, 0, 0));
  auto kept = std::make_shared<Swatch>(Rect{10, 10, 20, 20}, rgb(255, 255, 0));
  auto redrawn = std::make_shared<Swatch>(Rect{36, 10, 20, 20}, rgb(0, 200, 0));
  w->contentView()->addSubview(kept);
  w->contentView()->addSubview(redrawn);
  EXPECT_TRUE(near(screenShot(0, 0).at(146, 580), {0, 200, 0, 255}));
  redrawn->setColor(rgb(0, 0, 255));
  screenShot(0, 0);
  w->setFrameOrigin({100, 250}); // moved, not redrawn: composed anew from its tiles, 50 points lower
  auto shot = screenShot(0, 0);
  EXPECT_TRUE(near(shot.at(146, 630), {0, 0, 255, 255})) << "the redrawn view";
  EXPECT_TRUE(near(shot.at(120, 630), {255, 255, 0, 255})) << "the other view";
  EXPECT_TRUE(near(shot.at(133, 630), {200, 0, 0, 255})) << "the background between them";
  EXPECT_TRUE(near(shot.at(120, 610), {200, 0, 0, 255})) << "the background above them";
  w->close();
}

// A translucent window with an opaque view down its left side: each column
// of tiles keeps its own opacity, so the translucent ones still show the
// desktop through them; and a view redrawn on one side leaves the far side
// of the same rows as it was.
TEST_P(AtScale, TilesOfOneRowKeepTheirOwnOpacityAndPixels) {
  oneScreen(GetParam());
  auto w = colourWindow({100, 300, 384, 256}, rgb(20, 30, 60, 0.5));
  w->setOpaque(false);
  auto side = std::make_shared<Swatch>(Rect{0, 0, 128, 256}, rgb(255, 255, 0));
  auto far = std::make_shared<Swatch>(Rect{300, 100, 40, 40}, rgb(0, 200, 0));
  w->contentView()->addSubview(side);
  w->contentView()->addSubview(far);
  const Rgba mixed{39, 60, 100, 255}; // half of the window's colour over the desktop's blue
  auto shot = screenShot(0, 0);
  EXPECT_TRUE(near(shot.at(160, 500), {255, 255, 0, 255}));
  EXPECT_TRUE(near(shot.at(300, 550), mixed)) << "beside the opaque view";
  side->setColor(rgb(0, 0, 255));
  screenShot(0, 0);
  w->setFrameOrigin({100, 250}); // moved, not redrawn: composed anew, 50 points lower
  shot = screenShot(0, 0);
  EXPECT_TRUE(near(shot.at(160, 550), {0, 0, 255, 255})) << "the redrawn view";
  EXPECT_TRUE(near(shot.at(420, 530), {0, 200, 0, 255})) << "the view on the far side";
  EXPECT_TRUE(near(shot.at(300, 600), mixed)) << "the translucent rest";
  w->close();
}

INSTANTIATE_TEST_SUITE_P(Scales, AtScale, ::testing::Values(1.0, 2.0));

TEST(Composition, SharingNoneShowsInCaptureUnlessTheOldRuleIsAsked) {
  oneScreen(2);
  auto always = colourWindow({900, 500, 200, 200}, rgb(200, 0, 0));
  always->setSharingType(os::SharingType::None);
  EXPECT_TRUE(near(screenShot(0, 1).at(1000, 300), {200, 0, 0, 255})) << "captured whatever its sharing type";
  always->orderOut();
  vt::test::configure(R"({"captureHonoursSharingNone": true})");
  auto shared = colourWindow({100, 500, 300, 200}, rgb(0, 200, 0));
  auto hidden = colourWindow({200, 550, 300, 200}, rgb(200, 0, 0));
  hidden->setSharingType(os::SharingType::None);
  hidden->setLevel(os::displays::shieldingWindowLevel());
  auto local = screenShot(0, 0), capture = screenShot(0, 1);
  EXPECT_TRUE(near(local.at(300, 250), {200, 0, 0, 255}));
  EXPECT_TRUE(near(capture.at(300, 250), {0, 200, 0, 255})) << "the window beneath shows in capture";
  EXPECT_TRUE(near(capture.at(450, 250), desktopBlue));
  // Made shareable again, it shows in capture too.
  hidden->setSharingType(os::SharingType::ReadOnly);
  EXPECT_TRUE(near(screenShot(0, 1).at(300, 250), {200, 0, 0, 255}));
}

TEST(Composition, OverlapShowsTheWindowInFront) {
  oneScreen(1);
  auto high = colourWindow({100, 500, 300, 200}, rgb(255, 0, 0));
  high->setLevel(os::WindowLevel::ModalPanel);
  auto low = colourWindow({200, 450, 300, 200}, rgb(0, 0, 255)); // later, but lower
  EXPECT_TRUE(near(screenShot(0, 0).at(300, 300), {255, 0, 0, 255}));
  high->setLevel(os::WindowLevel::Normal); // now below `low`, which came to the front later
  EXPECT_TRUE(near(screenShot(0, 0).at(300, 300), {0, 0, 255, 255}));
}

TEST(Composition, EachScreenShowsItsPartAtItsScale) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2},
                                      {"displayID": 2, "bounds": [1440, 100, 800, 600], "scale": 1}]})");
  // Across the edge between the screens: global x 1340..1540, y 200..300.
  auto w = colourWindow({1340, 600, 200, 100}, rgb(250, 200, 0));
  auto main = screenShot(0, 0), side = screenShot(1, 0);
  EXPECT_EQ(side.width, 800);
  EXPECT_TRUE(near(main.at(1400, 250), {250, 200, 0, 255}));
  EXPECT_TRUE(near(side.at(1500, 250), {250, 200, 0, 255}));
  EXPECT_TRUE(near(side.at(1600, 250), desktopBlue));
}

TEST(Composition, DesktopPictureIsScaledToFill) {
  // 200 x 100, left half red, right half green, on a 1440 x 900 screen: the
  // picture is scaled by 9 to 1800 x 900 and cut by 180 on each side.
  vt::test::TempDir dir;
  std::filesystem::path file = dir.file("desktop-picture.png");
  std::vector<uint8_t> pixels(200 * 100 * 4);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      uint8_t *p = &pixels[static_cast<size_t>((y * 200 + x) * 4)];
      p[0] = 0, p[1] = x < 100 ? 0 : 255, p[2] = x < 100 ? 255 : 0, p[3] = 255;
    }
  ASSERT_TRUE(headless::writePNG(file.string(), 200, 100, 800, pixels.data()));
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 1,
                                       "desktopPicture": ")" + file.string() + R"("}]})");
  auto shot = screenShot(0, 1);
  EXPECT_TRUE(near(shot.at(5, 450), {255, 0, 0, 255}));
  EXPECT_TRUE(near(shot.at(715, 450), {255, 0, 0, 255}));
  EXPECT_TRUE(near(shot.at(725, 450), {0, 255, 0, 255}));
  EXPECT_TRUE(near(shot.at(1435, 890), {0, 255, 0, 255}));
}

// A picture that cannot be shown gives the desktop's colour and one line on
// stderr per file, however often the screen is composed.
TEST(Composition, APictureThatCannotBeShownIsReportedOnceAndShowsTheDesktopColour) {
  vt::test::TempDir dir;
  std::filesystem::path folder = dir.path();
  auto text = folder / "notes.png", huge = folder / "huge.png", missing = folder / "missing.png";
  {
    std::ofstream(text) << "not a picture";
    std::ofstream out(huge, std::ios::binary);
    out.write("\x89PNG\r\n\x1a\n", 8);
  }
  std::filesystem::resize_file(huge, (64u << 20) + 1); // sparse: never read
  struct Case {
    std::filesystem::path file;
    const char *reason;
  };
  for (const auto &c : {Case{missing, "cannot be read"}, Case{text, "cannot be decoded"}, Case{huge, "64 MB"}}) {
    SCOPED_TRACE(c.file);
    testing::internal::CaptureStderr();
    for (double scale : {1.0, 2.0, 1.0}) {
      vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 200, 100], "scale": )" +
                          std::to_string(scale) + R"(, "desktopPicture": ")" + c.file.string() + R"("}]})");
      EXPECT_TRUE(near(screenShot(0, 1).at(100, 50), desktopBlue));
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(c.file.string()), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  }
}

TEST(Composition, TitleBarAndCloseButtonOfTitledWindows) {
  oneScreen(2);
  struct Case {
    os::Appearance appearance;
    Rgba bar;
  };
  for (auto c : {Case{os::Appearance::Aqua, {232, 232, 232, 255}}, Case{os::Appearance::DarkAqua, {41, 41, 41, 255}}}) {
    auto w = os::Window::create({100, 300, 400, 200}, os::WindowStyle::Titled | os::WindowStyle::Closable,
                                os::BackingStore::Buffered, false);
    w->setAppearance(c.appearance);
    w->setContentView(std::make_shared<Swatch>(Rect{}, rgb(0, 0, 255)));
    w->orderFrontRegardless();
    // Frame: 400 x 228 at window y 300, so global y 372..600; the bar is its top 28.
    EXPECT_EQ(w->frame(), (Rect{100, 300, 400, 228}));
    auto shot = screenShot(0, 0);
    EXPECT_TRUE(near(shot.at(480, 380), c.bar)) << "title bar";
    EXPECT_TRUE(near(shot.at(114, 386), {255, 95, 87, 255})) << "close button";
    EXPECT_TRUE(near(shot.at(300, 500), {0, 0, 255, 255})) << "content";
    w->close();
  }
}

TEST(Composition, FullSizeContentLiesUnderATransparentTitleBar) {
  oneScreen(1);
  auto w = os::Window::create({100, 300, 400, 200},
                              os::WindowStyle::Titled | os::WindowStyle::Closable | os::WindowStyle::FullSizeContentView,
                              os::BackingStore::Buffered, false);
  w->setTitlebarAppearsTransparent(true);
  w->setContentView(std::make_shared<Swatch>(Rect{}, rgb(0, 0, 255)));
  w->orderFrontRegardless();
  EXPECT_EQ(w->frame(), (Rect{100, 300, 400, 200}));
  EXPECT_EQ(w->contentView()->frame(), (Rect{0, 0, 400, 200}));
  auto shot = screenShot(0, 0);
  EXPECT_TRUE(near(shot.at(480, 410), {0, 0, 255, 255})) << "content under the bar";
  EXPECT_TRUE(near(shot.at(114, 414), {255, 95, 87, 255})) << "close button over the content";
}

// A scene and the changes made to it, one step after another.
struct Scenario {
  std::vector<std::shared_ptr<os::Window>> windows;
  std::vector<std::pair<const char *, std::function<void()>>> steps;
};

Scenario changingScene() {
  Scenario s;
  auto a = colourWindow({100, 400, 300, 200}, rgb(200, 0, 0));
  auto b = colourWindow({250, 350, 300, 200}, rgb(0, 200, 0));
  auto swatch = std::make_shared<Swatch>(Rect{20, 20, 50, 50}, rgb(255, 255, 0));
  a->contentView()->addSubview(swatch);
  auto hidden = colourWindow({600, 300, 200, 200}, rgb(0, 0, 200));
  hidden->setSharingType(os::SharingType::None);
  s.windows = {a, b, hidden};
  s.steps = {
      {"move", [=] { b->setFrameOrigin({300, 300}); }},
      {"front", [=] { a->orderFrontRegardless(); }},
      {"redraw a view", [=] { swatch->setColor(rgb(0, 255, 255)); }},
      {"resize", [=] { a->setFrame({80, 380, 200, 150}, true); }},
      {"order out", [=] { b->orderOut(); }},
      {"share", [=] { hidden->setSharingType(os::SharingType::ReadOnly); }},
      {"move the hidden one", [=] { hidden->setFrameOrigin({700, 100}); }},
      {"back again", [=] { b->orderFrontRegardless(); }},
      {"level", [=] { hidden->setLevel(os::WindowLevel::Normal - 1); }},
  };
  return s;
}

// Incremental composition, reusing its buffers step after step, shows what a
// full recomposition of the same scene shows.
TEST(Composition, IncrementalUpdatesMatchAFullRecomposition) {
  oneScreen(1);
  std::vector<std::vector<uint8_t>> incremental;
  {
    auto scene = changingScene();
    for (auto &[name, step] : scene.steps) {
      step();
      for (int view : {0, 1}) incremental.push_back(screenShot(0, view).pixels);
    }
    for (auto &w : scene.windows) w->close();
  }
  auto scene = changingScene();
  size_t i = 0;
  for (auto &[name, step] : scene.steps) {
    step();
    for (int view : {0, 1}) {
      oneScreen(1); // the same screens: everything is composed anew
      EXPECT_TRUE(screenShot(0, view).pixels == incremental[i++]) << name << ", view " << view;
    }
  }
}

} // namespace
