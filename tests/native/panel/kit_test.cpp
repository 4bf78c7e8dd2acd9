// The panel style kit: its colours, the glass button, the card, the
// background and the logo.
#include <gtest/gtest.h>

#include <cstring>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "os/application.h"
#include "os/window.h"
#include "panel/CardView.h"
#include "panel/GlassButton.h"
#include "panel/GradientBackground.h"
#include "panel/Panel.h"
#include "support/desk.h"
#include "support/host.h"
#include "vtos.h"

namespace {

using nlohmann::json;
using os::gfx::Color;
using os::gfx::Rect;
using vt::Panel;
using vt::test::near;
using vt::test::Rgba;

// Checks the panel's look in three ways: by the attributes views report as JSON, by layer
// properties read directly, and by pixels drawn into a bitmap or shown on the test screen. Views
// and windows count y upwards from the bottom, mouse positions and screen shots downwards from the
// top, so the expected positions are converted between the two. Bitmap tests need a current
// context while a view draws, which Context::Scope provides. The logo tests point the bundle at a
// temporary folder before they load anything.
Color rgb(int r, int g, int b) { return Color::sRGB(r / 255.0, g / 255.0, b / 255.0, 1); }

TEST(PanelColours, StatusCodesMapToTheirColours) {
  const Color green = rgb(79, 206, 124), blue = rgb(92, 116, 255), red = rgb(255, 115, 115), amber = rgb(255, 185, 94);
  // Only 1, 2 and 3 have colours of their own. Zero, negative numbers, the next code 4 and both
  // ends of int32_t have to end in amber, which a lookup by index without a range check would not
  // manage.
  const std::pair<int32_t, Color> table[] = {{1, green},  {2, blue},     {3, red},       {0, amber},
                                             {-1, amber}, {4, amber},    {1000, amber},  {INT32_MIN, amber},
                                             {7, amber},  {INT32_MAX, amber}};
  for (const auto &[status, colour] : table) EXPECT_EQ(Panel::color(status), colour) << status;
}

TEST(PanelColours, SharedTextColoursAreMadeOnceSafely) {
  // Addresses are compared, not colours: equal copies would pass a comparison by value, but
  // accent() has to hand every thread the same object. Each thread writes only its own slot, and
  // the joins come before the slots are read, so no lock is needed.
  std::vector<const Color *> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &Panel::accent(); });
  for (auto &t : threads) t.join();
  for (auto *c : seen) EXPECT_EQ(c, &Panel::accent());
  EXPECT_EQ(Panel::accent(), Color::sRGB(139 / 255.0, 154 / 255.0, 1, 1));
  EXPECT_EQ(Panel::muted(), Color::white(1, 0.55));
  EXPECT_EQ(Panel::ink(), Color::white(1, 0.92));
}

std::shared_ptr<os::Window> panelWindow(double w = 560, double h = 416) {
  // Borderless, so the content view fills the whole frame and window coordinates are also the
  // content's. With its origin at 0, 0 the window sits in the bottom left corner of the screen.
  auto window = os::Window::create({0, 0, w, h}, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
  window->setContentView(std::make_shared<vt::GradientBackground>(Rect{0, 0, w, h}));
  window->orderFrontRegardless();
  return window;
}

json layerOf(int64_t window, const std::string &title) {
  // Fetches the window's state anew on each call. The JSON is a snapshot, so a caller has to ask
  // again after every press or release.
  return vt::test::viewWithText(vt::test::windowById(window)["contentView"], title)["layer"];
}

TEST(GlassButton, SetupAndLabel) {
  auto window = panelWindow();
  auto button = std::make_shared<vt::GlassButton>(Rect{175, 50, 210, 32});
  button->setLabel("Kopieren");
  window->contentView()->addSubview(button);
  auto b = vt::test::viewWithText(vt::test::windowById(window->windowNumber())["contentView"], "Kopieren");
  EXPECT_EQ(b["class"], "GlassButton");
  EXPECT_EQ(b["bordered"], false);
  EXPECT_EQ(b["bezelStyle"], 2);
  EXPECT_EQ(b["font"], (json{{"family", "Inter"}, {"size", 12.5}, {"weight", "semibold"}}));
  EXPECT_EQ(b["textColor"], (json{1, 1, 1, 0.92}));
  EXPECT_EQ(b["alignment"], "center") << "the button's own alignment";
  EXPECT_EQ(b["layer"], (json{{"cornerRadius", 9},
                              {"backgroundColor", {1, 1, 1, 0.10}},
                              {"borderWidth", 1},
                              {"borderColor", {1, 1, 1, 0.12}}}));
}

TEST(GlassButton, LighterWhilePressedWithTheBorderUnchanged) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2}]})");
  vt::test::runHost([] {
    // Declared outside the main-thread block so that the window outlives it and is still there for
    // the clicks below.
    std::shared_ptr<os::Window> window;
    // Shared with the button's action, which holds its own reference, so the counter lives as long
    // as either of them.
    auto clicks = std::make_shared<std::atomic<int>>(0);
    vt::test::onMain([&] {
      window = panelWindow();
      auto button = std::make_shared<vt::GlassButton>(Rect{175, 50, 210, 32});
      button->setLabel("Kopieren");
      button->setAction([clicks](os::Control &) { ++*clicks; });
      window->contentView()->addSubview(button);
    });
    // The button's centre: window x 280, y 66; global y = 900 - 66.
    auto id = window->windowNumber();
    vtos_mouse(280, 834, 1, 1);
    auto pressed = layerOf(id, "Kopieren");
    EXPECT_EQ(pressed["backgroundColor"], (json{1, 1, 1, 0.18}));
    EXPECT_EQ(pressed["borderColor"], (json{1, 1, 1, 0.12}));
    EXPECT_EQ(pressed["borderWidth"], 1);
    EXPECT_EQ(pressed["cornerRadius"], 9);
    // Taken between mouse down and mouse up; after the release the pressed face could no longer be
    // seen.
    auto shot = vt::test::screenShot(0, 0);
    vtos_mouse(280, 834, 1, 0);
    auto released = layerOf(id, "Kopieren");
    EXPECT_EQ(released["backgroundColor"], (json{1, 1, 1, 0.10}));
    EXPECT_EQ(released["borderColor"], pressed["borderColor"]);
    EXPECT_EQ(*clicks, 1);
    // And on screen: a spot of the button's face left of its title.
    auto after = vt::test::screenShot(0, 0);
    // x 185 is 10 inside the button's left edge at 175, clear of the centred title. Red in the
    // background there is about 12, so white at 0.18 gives about 56 and at 0.10 about 36; the
    // margin of 10 lies well within that gap.
    Rgba down = shot.at(185, 834), up = after.at(185, 834);
    EXPECT_GT(down.r, up.r + 10) << down << " vs " << up;
  });
}

TEST(GlassButton, LayerUpdateFollowsTheHighlight) {
  vt::GlassButton button({0, 0, 100, 30});
  button.setHighlighted(true);
  // Called directly, without a window or an event, so the colour can only come from the highlight
  // flag. The second round shows that the lighter face does not stick.
  button.updateLayer();
  EXPECT_EQ(button.layer()->backgroundColor(), Color::white(1, 0.18));
  button.setHighlighted(false);
  button.updateLayer();
  EXPECT_EQ(button.layer()->backgroundColor(), Color::white(1, 0.10));
  EXPECT_EQ(button.layer()->borderColor(), Color::white(1, 0.12));
  EXPECT_EQ(button.layer()->borderWidth(), 1);
}

// Premultiplied white at an alpha, as 8-bit components.
Rgba white(double alpha) {
  // With premultiplied alpha, white has the same value in all four components: 0.05 * 255 = 12.75,
  // so 13, 13, 13, 13.
  int v = static_cast<int>(std::lround(alpha * 255));
  return {v, v, v, v};
}

Rgba pixel(os::gfx::BitmapContext &context, double x, double y, double scale) {
  // Takes a point in view coordinates, y upwards, and finds its pixel in rows stored from the top.
  // At scale 2 and 200 pixel rows, y = 98.25 gives floor(196.5) = 196 and so row 200 - 1 - 196 =
  // 3. Nothing checks the range, so the point must lie inside the bitmap.
  auto col = static_cast<int64_t>(std::floor(x * scale));
  auto row = context.pixelHeight() - 1 - static_cast<int64_t>(std::floor(y * scale));
  const uint8_t *p = context.pixels() + row * context.stride() + col * 4;
  // The bytes lie in the order blue, green, red, alpha; Rgba wants red first.
  return {p[2], p[1], p[0], p[3]};
}

// A card of 200 x 100 drawn alone at scale 2.
std::unique_ptr<os::gfx::BitmapContext> drawCard(bool withDrawingContext) {
  auto context = os::gfx::BitmapContext::create({200, 100}, 2, withDrawingContext);
  // drawRect takes no context and paints into the current one, so the scope has to be open before
  // the card draws. It ends with this function, and the caller gets the bitmap when it is no
  // longer current.
  os::gfx::Context::Scope scope(context.get());
  vt::CardView card(Rect{0, 0, 200, 100});
  card.drawRect(card.bounds());
  return context;
}

TEST(CardView, FillBorderAndTopHighlight) {
  auto context = drawCard(true);
  EXPECT_TRUE(near(pixel(*context, 100, 50, 2), white(0.05))) << "fill";
  // This is pixel column 0. If the fill reached under the border, the alpha would be 0.11 + 0.05 *
  // 0.89, about 0.155, instead of 0.11.
  EXPECT_TRUE(near(pixel(*context, 0.25, 50, 2), white(0.11))) << "border, outside the fill";
  // The highlight lies over the fill: 0.22 + 0.05 * (1 - 0.22) = 0.259.
  EXPECT_TRUE(near(pixel(*context, 100, 98.25, 2), white(0.22 + 0.05 * 0.78))) << "highlight at its middle";
  // x = 19 falls in the pixel whose centre is 19.25, which is 1.25 past the line's start at 18.
  // The line reaches full strength at x = 100, 82 further on, so only 1.25 / 82 of the 0.22 is
  // left here.
  EXPECT_TRUE(near(pixel(*context, 19, 98.25, 2), white(0.05 + 0.22 * 0.95 * (1.25 / 82)), 3)) << "fading at its ends";
  EXPECT_TRUE(near(pixel(*context, 17, 98.25, 2), white(0.05))) << "not beyond x = 18";
}

TEST(CardView, WithoutADrawingContextKeepsFillAndBorder) {
  auto context = drawCard(false);
  EXPECT_TRUE(near(pixel(*context, 100, 50, 2), white(0.05)));
  EXPECT_TRUE(near(pixel(*context, 0.25, 50, 2), white(0.11)));
  // The same spot has 0.259 when there is a drawing context; here only the fill remains.
  EXPECT_TRUE(near(pixel(*context, 100, 98.25, 2), white(0.05))) << "no highlight line";
  // And with no current context at all it draws nothing and does not fail.
  vt::CardView card(Rect{0, 0, 200, 100});
  card.drawRect(card.bounds());
}

TEST(GradientBackground, EndsAndGlowOnAScreenAtScaleTwo) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2}]})");
  auto window = panelWindow(); // global 0..560 x 484..900
  auto shot = vt::test::screenShot(0, 0);
  EXPECT_EQ(shot.scale, 2);
  // Bottom corners: the darker navy, out of the glow's reach (radius 403).
  EXPECT_TRUE(near(shot.at(0.2, 899.8), {8, 12, 28, 255}));
  // Both corners lie 280 across and 410 down from the glow's centre, about 496 away and so beyond
  // its radius of 403.2.
  EXPECT_TRUE(near(shot.at(559.8, 899.8), {8, 12, 28, 255}));
  // The glow's centre, 6 below the top middle: 0.2 of its blue over the navy.
  auto mix = [](int under, int glow, double a) { return static_cast<int>(std::lround(under * (1 - a) + glow * a)); };
  double top = 6.0 / 416; // how far down the linear gradient the centre lies
  auto navy = [&](int a, int b) { return a + (b - a) * top; };
  // Worked out: the navy here rounds to 22, 29, 56, and a fifth of the glow over it gives 36, 46,
  // 96.
  EXPECT_TRUE(near(shot.at(280, 490), {mix(int(std::lround(navy(22, 8))), 92, 0.2),
                                       mix(int(std::lround(navy(29, 12))), 116, 0.2),
                                       mix(int(std::lround(navy(56, 28))), 255, 0.2), 255}));
  // Around it the glow fades to nothing at 0.72 of the width (403.2), the
  // same to either side and downwards.
  auto glowAt = [](double x, double y) { // global; the window's top lies at 484
    // t runs from 0 at the window's top to 1 at its bottom, and d is the distance from the glow's
    // centre. At 130, 490 d is 150, so a = 0.2 * (1 - 150 / 403.2), about 0.126, and red comes to
    // 21.8 * 0.874 + 92 * 0.126, about 31.
    double t = (y - 484) / 416, d = std::hypot(x - 280, y - 490);
    // The clamp keeps the alpha from turning negative beyond the radius.
    double a = 0.2 * std::max(0.0, 1 - d / (0.72 * 560));
    auto over = [&](double from, double to, int glow) {
      return static_cast<int>(std::lround((from + (to - from) * t) * (1 - a) + glow * a));
    };
    return Rgba{over(22, 8, 92), over(29, 12, 116), over(56, 28, 255), 255};
  };
  // 130 and 430 lie 150 to either side of the centre, 10 and 550 lie 270 to either side; the
  // points at x = 280 follow the fade downwards.
  for (auto [x, y] : {std::pair{130.0, 490.0}, {430.0, 490.0}, {10.0, 490.0}, {550.0, 490.0}, {280.0, 640.0},
                      {280.0, 790.0}, {280.0, 880.0}, {80.0, 800.0}})
    EXPECT_TRUE(near(shot.at(x, y), glowAt(x, y))) << x << ", " << y;
  // Without a drawing context the background draws nothing.
  auto bare = os::gfx::BitmapContext::create({50, 50}, 1, false);
  os::gfx::Context::Scope scope(bare.get());
  vt::GradientBackground view(Rect{0, 0, 50, 50});
  view.drawRect(view.bounds());
  // An untouched bitmap is transparent black, so anything the view painted would show.
  EXPECT_TRUE(near(pixel(*bare, 25, 25, 1), {0, 0, 0, 0}));
}

// The background is exactly its two gradients: the navy from top to bottom,
// the glow centred 6 below the top middle, fading out at 0.72 of the width.
TEST(GradientBackground, IsTheNavyAndTheGlowWhereTheyBelong) {
  // The sizes vary height and width separately: the glow's centre moves with the height, its
  // radius with the width, so 300 wide gives 216 instead of 403.2.
  for (auto [w, h] : {std::pair{560.0, 416.0}, {560.0, 638.0}, {300.0, 200.0}}) {
    auto drawn = os::gfx::BitmapContext::create({w, h}, 1), reference = os::gfx::BitmapContext::create({w, h}, 1);
    {
      // Only the view needs a current context; the reference below is drawn through its own
      // drawing context.
      os::gfx::Context::Scope scope(drawn.get());
      vt::GradientBackground view(Rect{0, 0, w, h});
      view.drawRect(view.bounds());
    }
    auto rgb = [](int r, int g, int b, double a) { return Color::sRGB(r / 255.0, g / 255.0, b / 255.0, a); };
    auto *dc = reference->drawingContext();
    // The navy has to come first, since the glow is partly transparent and blends over it.
    dc->drawLinearGradient(*os::gfx::Gradient::create(os::gfx::deviceRGB(), {rgb(22, 29, 56, 1), rgb(8, 12, 28, 1)}, {0, 1}),
                           {0, h}, {0, 0}, 0);
    dc->drawRadialGradient(
        *os::gfx::Gradient::create(os::gfx::deviceRGB(), {rgb(92, 116, 255, 0.2), rgb(92, 116, 255, 0)}, {0, 1}),
        {w / 2, h - 6}, 0, {w / 2, h - 6}, 0.72 * w, 0);
    size_t bytes = static_cast<size_t>(drawn->stride() * drawn->pixelHeight());
    // Compares exactly, with no tolerance, and over the full stride of each row. That works
    // because both bitmaps are created with the same size and scale.
    EXPECT_EQ(std::memcmp(drawn->pixels(), reference->pixels(), bytes), 0) << w << " x " << h;
  }
}

// A bundle folder of its own for one test.
class BundleFolder {
public:
  BundleFolder() {
    // The process id keeps test processes running side by side apart. Tests within one process
    // share the path, so only one BundleFolder may exist at a time.
    path_ = std::filesystem::temp_directory_path() / ("vt-panel-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
    // The path goes into the JSON unescaped, so it must hold no quote or backslash.
    vt::test::configure(R"({"bundle": ")" + path_.string() + R"("})");
  }
  // Removes the files written too, so the next test with the same path starts with an empty
  // folder.
  ~BundleFolder() { std::filesystem::remove_all(path_); }
  void write(const std::string &name, const std::string &contents) const {
    // The stream is a temporary and closes at the end of the statement, so the contents are
    // written out before the test loads the logo.
    std::ofstream(path_ / name, std::ios::binary) << contents;
  }

private:
  std::filesystem::path path_;
};

TEST(LoadLogo, TheBundlesSvgInItsOwnColours) {
  BundleFolder bundle;
  std::ifstream in(std::string(VT_TEST_DATA) + "/logo.svg");
  bundle.write("logo.svg", std::string(std::istreambuf_iterator<char>(in), {}));
  os::Application::shared();
  auto logo = Panel::loadLogo();
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->size(), (os::gfx::Size{120, 120}));
  EXPECT_FALSE(logo->isTemplate());
  // Changes the first image to show that the second load does not share it. `logo` stays alive
  // meanwhile, so the pointers cannot match merely because an address was reused.
  logo->setTemplate(true);
  auto again = Panel::loadLogo();
  EXPECT_NE(again, logo) << "loaded anew";
  EXPECT_FALSE(again->isTemplate());
}

TEST(LoadLogo, FallsBackToTheApplicationIcon) {
  BundleFolder bundle;
  auto app = os::Application::shared();
  // Compares pointers: the result has to be the application's own icon object, not a copy of it.
  EXPECT_EQ(Panel::loadLogo(), app->applicationIconImage()) << "no logo";
  // Now the file is found but cannot be decoded, which has to lead to the same icon as a file that
  // is not there.
  bundle.write("logo.svg", "not an image");
  EXPECT_EQ(Panel::loadLogo(), app->applicationIconImage()) << "unreadable logo";
  bundle.write("logo.png", "");
  EXPECT_EQ(Panel::loadLogo(), app->applicationIconImage()) << "only of type svg";
}

} // namespace
