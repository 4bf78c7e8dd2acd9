// A panel scene on a screen at scale 2: the gradient background with a card,
// glass buttons, labels and a status dot. Set VT_PANEL_SCENE to a file name
// to keep the local view as PNG.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "os/controls.h"
#include "os/window.h"
#include "panel/CardView.h"
#include "panel/GlassButton.h"
#include "panel/GradientBackground.h"
#include "panel/Panel.h"
#include "support/desk.h"
#include "support/host.h"
#include "support/tempdir.h"
#include "vtos.h"

namespace {

using os::gfx::Color;
using os::gfx::Font;
using os::gfx::FontWeight;
using os::gfx::Rect;
using vt::Panel;

// Makes a label of the kind the panel uses: one that ends in an ellipsis when its text is too wide
// for the frame. Alignment is left unless the caller asks otherwise.
std::shared_ptr<os::TextField> label(const std::string &text, Rect frame, Font font, Color colour,
                                     os::gfx::TextAlignment alignment = os::gfx::TextAlignment::Left) {
  auto l = os::TextField::labelWithString(text);
  l->setFrame(frame);
  l->setFont(font);
  l->setTextColor(colour);
  l->setAlignment(alignment);
  l->setLineBreakMode(os::gfx::LineBreakMode::TruncatingTail);
  return l;
}

// The button gets a frame and a label but no action, which is enough for a scene that is drawn and
// never pressed.
std::shared_ptr<vt::GlassButton> glass(const std::string &text, Rect frame) {
  auto b = std::make_shared<vt::GlassButton>(frame);
  b->setLabel(text);
  return b;
}

TEST(PanelScene, CardButtonsAndLabelsOnTheGradient) {
  // A screen just larger than the panel; the logo from the test data.
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 600, 460], "scale": 2}],
                          "bundle": ")" VT_TEST_DATA R"("})");
  // These are the heights of the standard layout without password and rows, although the scene
  // adds a switch and an options button, which change no size. Frames are written as distances
  // from the top, so H - 92 puts the logo at 324.
  const double H = 416, cardH = 232;
  auto window = os::Window::create({20, 22, 560, H},
                                   os::WindowStyle::Titled | os::WindowStyle::Closable |
                                       os::WindowStyle::FullSizeContentView,
                                   os::BackingStore::Buffered, false);
  window->setTitle("Veltrane Host");
  window->setTitleVisibility(os::TitleVisibility::Hidden);
  window->setTitlebarAppearsTransparent(true);
  window->setAppearance(os::Appearance::DarkAqua);
  auto content = std::make_shared<vt::GradientBackground>(Rect{0, 0, 560, H});
  window->setContentView(content);

  // A missing logo does not stop the scene from being built, but the image check near the end then
  // fails.
  if (auto logo = Panel::loadLogo()) {
    auto view = os::ImageView::imageViewWithImage(logo);
    view->setFrame({22, H - 92, 68, 68});
    view->setImageScaling(os::ImageScaling::ProportionallyUpOrDown);
    content->addSubview(view);
  }
  content->addSubview(label("Veltrane", {102, H - 64, 300, 32}, Font::system(25, FontWeight::Bold), Panel::accent()));
  content->addSubview(label("Musterfirma GmbH", {104, H - 88, 340, 18}, Font::system(13, FontWeight::Semibold),
                            Color::sRGB(110 / 255.0, 134 / 255.0, 1, 0.9)));
  content->addSubview(glass("\u2699", {472, H - 76, 64, 40}));

  // The card's bottom edge is 416 - 110 - 232 = 74. Its children use the card's own coordinates,
  // which is why their frames count from cardH instead of H.
  auto card = std::make_shared<vt::CardView>(Rect{24, H - 110 - cardH, 512, cardH});
  content->addSubview(card);
  card->addSubview(label("IHRE ID", {22, cardH - 36, 312, 16}, Font::system(11, FontWeight::Semibold), Panel::muted()));
  // No handler is passed, so the selection made below is purely a matter of looks.
  auto toggle = os::SegmentedControl::segmentedControlWithLabels({"LAN", "ONLINE"},
                                                                 os::SegmentSwitchTracking::SelectOne, nullptr);
  toggle->setFrame({512 - 180, cardH - 44, 158, 30});
  toggle->setSegmentStyle(os::SegmentStyle::Rounded);
  // Selecting ONLINE and colouring the bezel are two separate steps; here the bezel takes the same
  // colour as status 1.
  toggle->setSelectedSegment(1);
  toggle->setSelectedSegmentBezelColor(Panel::color(1));
  card->addSubview(toggle);
  card->addSubview(label("123 456 789", {16, cardH - 100, 480, 40}, Font::monospacedSystem(30, FontWeight::Bold),
                         Panel::accent(), os::gfx::TextAlignment::Center));
  card->addSubview(glass("ID kopieren", {(512 - 150) / 2, cardH - 152, 150, 32}));
  // The dot lands at 232 - 176 = 56 in the card, and its middle is the pixel that is sampled
  // below, so moving it means changing that point too.
  auto dot = std::make_shared<os::View>(Rect{22, cardH - 176, 10, 10});
  // The view is made layer-backed first, because the round shape and the fill are set on its
  // layer.
  dot->setWantsLayer(true);
  dot->layer()->setCornerRadius(5);
  dot->layer()->setBackgroundColor(Panel::color(0));
  card->addSubview(dot);
  card->addSubview(label("Bereit für Verbindungen", {40, cardH - 182, 452, 20}, Font::system(12), Panel::color(0)));
  content->addSubview(label("Veltrane Fernwartung \u00b7 Version 2.4", {20, 28, 520, 18}, Font::system(11),
                            Color::white(1, 0.4), os::gfx::TextAlignment::Center));
  // The window has to be on screen before the picture is written and the pixels are read, since
  // both take the screen and not the window.
  window->makeKeyAndOrderFront();

  vt::test::TempDir dir;
  // The variable is tested before a string is built from it, because constructing std::string from
  // a null pointer is undefined.
  std::string out = std::getenv("VT_PANEL_SCENE") ? std::getenv("VT_PANEL_SCENE") : dir.file("panel-scene.png");
  ASSERT_EQ(vtos_write_png(0, 0, out.c_str()), 0);
  // A size above 1000 bytes shows that real picture data was written and not just a header.
  EXPECT_GT(std::filesystem::file_size(out), 1000u);

  // The window: global x 20..580, y 22..438. The status dot's middle:
  // window (20 + 24 + 27, 22 + 74 + 56 + 5), global (71, 460 - 157).
  auto shot = vt::test::screenShot(0, 0);
  // The sample point is in points with y counted downwards, whereas window frames count upwards,
  // hence 460 - 157 = 303. The colour is the amber of status 0.
  EXPECT_TRUE(vt::test::near(shot.at(71, 303), {255, 185, 94, 255}));
  // The card's faint fill over the gradient, against the gradient beside it.
  auto beside = shot.at(30, 340), onCard = shot.at(50, 340);
  // Models a white fill at 5 percent opacity over a channel: 100 becomes 95 + 12.75, rounded to
  // 108. The two samples share a height and lie 20 points apart, at 10 and 30 in the window, on
  // either side of the card's edge at 24, so the gradient hardly differs between them.
  auto lit = [](int c) { return static_cast<int>(std::lround(c * 0.95 + 255 * 0.05)); };
  EXPECT_TRUE(vt::test::near(onCard, {lit(beside.r), lit(beside.g), lit(beside.b), 255}));
  // The tree has the kit's classes in order.
  auto tree = vt::test::windowById(window->windowNumber())["contentView"];
  EXPECT_EQ(tree["class"], "GradientBackground");
  // This is the image's own size, not the 68 by 68 frame it is scaled into.
  EXPECT_EQ(vt::test::viewOfClass(tree, "ImageView")["imageSize"], (nlohmann::json{120, 120})) << "the logo";
  EXPECT_EQ(vt::test::viewOfClass(tree, "CardView")["frame"], (nlohmann::json{24, 74, 512, 232}));
  // The two are the options and the copy button; the switch is a control of another class.
  EXPECT_EQ(vt::test::findViews(tree, [](const auto &v) { return v["class"] == "GlassButton"; }).size(), 2u);
}

} // namespace
