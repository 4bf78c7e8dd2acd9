// The notice banner: its window and label, where it sits on the main screen,
// showing, updating and hiding, clicks passing through, and capture.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "VtNative.h"
#include "frame/Post.h"
#include "os/gfx.h"
#include "os/window.h"
#include "support/desk.h"
#include "support/host.h"
#include "vtos.h"

namespace {

using nlohmann::json;

// Finds the library's notice windows in the desktop's window list by owner and level, and checks
// how the banner looks, sits and behaves through them. The tests call the show and hide exports,
// then run an empty job on the main thread, because the banner's work is posted there and nothing
// can be read before it is done. Geometry is in window coordinates, with y counted from the
// bottom, while clicks and screenshots use global ones.
std::vector<json> banners() {
  std::vector<json> found;
  for (auto &w : vt::test::windowsJson())
    if (w["owner"] == "library" && w["level"] == 1000) found.push_back(w);
  return found;
}

json theBanner() {
  auto all = banners();
  EXPECT_EQ(all.size(), 1u);
  return all.empty() ? json() : all[0];
}

void expectBannerSettings(const json &w) {
  EXPECT_EQ(w["styleMask"], 0);
  EXPECT_EQ(w["opaque"], false);
  EXPECT_EQ(w["shadow"], false);
  EXPECT_EQ(w["ignoresMouseEvents"], true);
  EXPECT_EQ(w["collectionBehavior"], 273);
  EXPECT_EQ(w["sharingType"], 1) << "left at the default: capture sees the banner";
  auto c = os::gfx::Color::calibratedRGB(20 / 255.0, 30 / 255.0, 60 / 255.0, 0.96);
  EXPECT_EQ(w["backgroundColor"], (json{c.red, c.green, c.blue, c.alpha}));
  EXPECT_EQ(w["visible"], true);
  auto label = w["contentView"]["subviews"].at(0);
  EXPECT_EQ(label["font"], (json{{"family", "Inter"}, {"size", 13}, {"weight", "bold"}}));
  EXPECT_EQ(label["textColor"], (json{1, 1, 1, 1}));
  EXPECT_EQ(label["alignment"], "center");
  EXPECT_EQ(label["autoresizingMask"], 42) << "as wide as the window, centred in its height";
  EXPECT_EQ(label["frame"][0], 0);
  EXPECT_EQ(label["frame"][2], w["frame"][2]);
  EXPECT_EQ(w["contentView"]["layer"], nullptr) << "square corners";
}

// Screen size in, expected x and width out: the width is the smaller of 700 and the screen width
// less 40, centred. 600 gives 560 at x 20, and 741 gives 700 at x 20.5, which is not rounded.
struct Placement {
  double screenWidth, screenHeight;
  double x, width;
};

TEST(Banner, CentredNearTheTopOfTheMainScreen) {
  const Placement table[] = {{1440, 900, 370, 700}, {600, 400, 20, 560}, {700, 500, 20, 660}, {741, 500, 20.5, 700}};
  vt::test::runHost([&] {
    for (const auto &p : table) {
      vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, )" + std::to_string(p.screenWidth) +
                          ", " + std::to_string(p.screenHeight) + R"(], "scale": 2}]})");
      // There is no hide between rows, so the second show must move and resize the banner already
      // there, and theBanner still expects exactly one.
      vt_banner_show("Fernwartung aktiv");
      vt::test::onMain([] {});
      auto w = theBanner();
      // The banner is 34 high with 8 above it, so its lower edge lies 42 below the screen's top:
      // 858 on a 900 high screen.
      EXPECT_EQ(w["frame"], (json{p.x, p.screenHeight - 42, p.width, 34})) << p.screenWidth;
      expectBannerSettings(w);
    }
  });
}

TEST(Banner, ItsTopEdgeFollowsTheMainScreenWhereverItLies) {
  // The main screen (the key window's) is the second one, to the right.
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 1},
                                      {"displayID": 2, "bounds": [1440, -100, 800, 600], "scale": 2}]})");
  vt::test::runHost([] {
    std::shared_ptr<os::Window> key;
    vt::test::onMain([&] {
      // Window coordinates: the second screen spans y 400..1000.
      key = os::Window::create({1500, 500, 200, 100}, os::WindowStyle::Titled, os::BackingStore::Buffered, false);
      key->makeKeyAndOrderFront();
    });
    vt_banner_show("Fernwartung aktiv");
    vt::test::onMain([] {});
    // Centred on the second screen: (800 - 700) / 2 = 50 from its left edge at 1440, and 42 below
    // its top at 1000.
    EXPECT_EQ(theBanner()["frame"], (json{1440 + 50, 1000 - 42, 700, 34}));
    vt::test::onMain([&] {
      key->close();
      key.reset(); // windows go on the main thread
    });
  });
}

// Keeps the main thread busy until `held` is cleared (at most 5 s), so that
// posted work runs only after the caller has moved on.
void holdMain(std::atomic<bool> &held) {
  // `held` is captured by reference, so a caller must wait for this job, for instance with onMain,
  // before its flag goes out of scope.
  vt::postToMain([&held] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (held && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
}

// A label draws its text from its top edge down, so the text's own height
// (its font's line) says where it ends; the strip has as much room above it
// as below it.
TEST(Banner, ItsTextSitsInTheMiddleOfTheStrip) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2}]})");
  vt::test::runHost([] {
    for (const char *text : {"Fernwartung aktiv", "Äußerst gründlich: Jonas Berg", "x"}) {
      vt_banner_show(text);
      vt::test::onMain([] {});
      auto w = theBanner();
      auto label = w["contentView"]["subviews"].at(0);
      ASSERT_EQ(label["text"], text);
      os::gfx::Font font(label["font"]["family"], label["font"]["size"], os::gfx::FontWeight::Bold);
      double textHeight = os::gfx::AttributedString(text, {font, {}, {}, {}}).boundingSize({0, 0}).height;
      ASSERT_GT(textHeight, 10);
      double top = label["frame"][1].get<double>() + label["frame"][3].get<double>();
      double above = w["frame"][3].get<double>() - top, below = top - textHeight;
      EXPECT_NEAR(above, below, 1) << text << ": " << above << " points above the text, " << below << " below";
      EXPECT_GE(below, 0) << text;
    }
  });
}

TEST(Banner, ShowsUpdateHidesAndShowsAgain) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2}]})");
  vt::test::runHost([] {
    vt_banner_hide(); // nothing shown yet
    vt_banner_show("Erste Meldung");
    // A second show before the first is checked replaces the text in the one label, leaving a
    // single window and a single subview.
    vt_banner_show("Zweite Meldung");
    vt::test::onMain([] {});
    auto first = theBanner();
    EXPECT_EQ(first["contentView"]["subviews"][0]["text"], "Zweite Meldung");
    EXPECT_EQ(first["contentView"]["subviews"].size(), 1u);

    vt_banner_hide();
    vt_banner_hide();
    vt::test::onMain([] {});
    EXPECT_TRUE(banners().empty()) << "taken off the screen and let go";

    vt_banner_show("Dritte Meldung");
    vt::test::onMain([] {});
    auto again = theBanner();
    EXPECT_NE(again["id"], first["id"]) << "a new window";
    EXPECT_EQ(again["contentView"]["subviews"][0]["text"], "Dritte Meldung");
    EXPECT_EQ(again["frame"], first["frame"]);
    expectBannerSettings(again);

    // The text is the library's once the call returns.
    std::atomic<bool> held{true};
    holdMain(held);
    char text[] = "Fünfte Meldung";
    vt_banner_show(text);
    // Overwritten while the main thread is still held, so a banner that kept the pointer would
    // show the x's. The terminating zero stays.
    std::memset(text, 'x', sizeof text - 1);
    held = false;
    vt::test::onMain([] {});
    EXPECT_EQ(theBanner()["contentView"]["subviews"][0]["text"], "Fünfte Meldung");

    vt_banner_show("Vierte");
    vt_banner_hide();
    vt::test::onMain([] {});
    EXPECT_TRUE(banners().empty()) << "a show and a hide end hidden";
  });
}

TEST(Banner, ClicksReachTheWindowBeneathAndCaptureSeesIt) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2}]})");
  vt::test::runHost([] {
    // A white window of another application under the whole top strip.
    int32_t beneath = vtos_place_window(0, 0, 1440, 100, 0);
    ASSERT_GT(beneath, 0);
    vt_banner_show("Fernwartung aktiv");
    vt::test::onMain([] {});
    // The banner spans global x 370..1070, y 8..42; its left end has no text.
    vtos_click(380, 25);
    EXPECT_EQ(vtos_window_clicks(beneath), 1);

    auto local = vt::test::screenShot(0, 0), captured = vt::test::screenShot(0, 1);
    // Both points lie over the white window, but x 300 is left of the banner's edge at 370.
    auto inside = local.at(380, 25), outside = local.at(300, 25);
    EXPECT_TRUE(vt::test::near(captured.at(380, 25), inside)) << "the banner is in the capture view too";
    EXPECT_FALSE(vt::test::near(inside, outside, 20));
    // Red 20 at 0.96 over white comes to about 20 * 0.96 + 255 * 0.04 = 29, well under 60.
    EXPECT_LT(inside.r, 60) << inside;
    // Writes a picture only when the variable names a directory; the checks do not depend on it.
    if (const char *out = std::getenv("VT_NOTICES_PNG")) vtos_write_png(0, 0, (std::string(out) + "/banner.png").c_str());
  });
}

} // namespace
