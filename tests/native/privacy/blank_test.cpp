// The blank overlay: its windows, what they show and what they let through.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

#include "VtNative.h"
#include "capture/Grabber.h"
#include "drawing/clip.h"
#include "os/application.h"
#include "os/displays.h"
#include "os/gfx.h"
#include "privacy/BlankContentView.h"
#include "support/desk.h"
#include "support/host.h"
#include "vtos.h"

namespace {

using nlohmann::json;
using os::gfx::Rect;
using vt::BlankContentView;
using vt::test::waitUntil;
using vt::test::near;
using vt::test::Rgba;

// The library's blanking windows, front to back.
std::vector<json> blankWindows() {
  std::vector<json> found;
  for (const auto &w : vt::test::windowsJson())
    if (w["contentView"]["class"] == "BlankContentView" && w["visible"] == true) found.push_back(w);
  return found;
}

// The backdrop at a height, with the glow over it at a given strength.
Rgba expected(double yUp, double h, double glow) {
  double t = (h - yUp) / h;
  double r = 22 + t * (5 - 22), g = 29 + t * (7 - 29), b = 56 + t * (18 - 56);
  auto mix = [&](double base, double over) { return static_cast<int>(std::lround(base * (1 - glow) + over * glow)); };
  return {mix(r, 92), mix(g, 116), mix(b, 255), 255};
}

// Every window showing the library's cover, shown or not.
std::vector<json> coverWindows() {
  std::vector<json> found;
  for (const auto &w : vt::test::windowsJson())
    if (w["contentView"]["class"] == "BlankContentView") found.push_back(w);
  return found;
}

// Blanks or unblanks, then waits until every cover the library made is up:
// covers come up once capture leaves them out.
void blank(int32_t on) {
  vt_blank(on);
  vt::test::onMain([] {}, 60); // a loaded machine may take its time
  ASSERT_TRUE(waitUntil([] {
    auto all = coverWindows();
    return std::all_of(all.begin(), all.end(), [](const json &w) { return w["visible"] == true; });
  })) << "covers made but not shown";
}

const char *twoScreens = R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2},
                                         {"displayID": 2, "bounds": [1440, 0, 1080, 1920], "scale": 1}]})";

TEST(Blank, EachScreenGetsOneCoveringWindowWithItsSettings) {
  vt::test::runHost([] {
    vt::test::configure(twoScreens);
    blank(1);
    blank(1);
    auto windows = blankWindows();
    ASSERT_EQ(windows.size(), 2u);
    std::sort(windows.begin(), windows.end(), [](const json &a, const json &b) { return a["screen"] < b["screen"]; });
    const json frames[] = {{0, 0, 1440, 900}, {1440, -1020, 1080, 1920}}; // window coordinates, y up
    for (size_t i = 0; i < windows.size(); ++i) {
      const auto &w = windows[i];
      EXPECT_EQ(w["screen"], i);
      EXPECT_EQ(w["frame"], frames[i]);
      EXPECT_EQ(w["owner"], "library");
      EXPECT_EQ(w["styleMask"], 0);
      EXPECT_EQ(w["level"], os::displays::shieldingWindowLevel());
      EXPECT_EQ(w["sharingType"], 0);
      EXPECT_EQ(w["ignoresMouseEvents"], true);
      EXPECT_EQ(w["collectionBehavior"], 273);
      EXPECT_EQ(w["opaque"], true);
      EXPECT_EQ(w["backgroundColor"], json({0, 0, 0, 1}));
      EXPECT_EQ(w["key"], false);
      EXPECT_EQ(w["contentView"]["frame"], json({0, 0, frames[i][2], frames[i][3]}));
      EXPECT_EQ(w["contentView"]["opaque"], true);
    }
    // Above every other window, the other application's included.
    vtos_place_window(0, 0, 200, 200, 2000);
    EXPECT_EQ(vt::test::windowsJson()[0]["contentView"]["class"], "BlankContentView");
    blank(0);
    EXPECT_TRUE(blankWindows().empty());
  });
}

class BlankFlag : public testing::TestWithParam<int32_t> {};

TEST_P(BlankFlag, AnyNonzeroFlagBlanksAndZeroUnblanks) {
  vt::test::runHost([] {
    blank(0); // without a blank: nothing
    EXPECT_TRUE(blankWindows().empty());
    blank(GetParam());
    EXPECT_EQ(blankWindows().size(), 1u);
    blank(0);
    EXPECT_TRUE(blankWindows().empty());
    vt_blank(GetParam());
    vt_blank(0);
    vt::test::onMain([] {});
    EXPECT_TRUE(blankWindows().empty());
  });
}

INSTANTIATE_TEST_SUITE_P(Flags, BlankFlag, testing::Values(1, 3, -7));

// While blanked, the covers follow the screens: one attached is covered, one
// resized or moved is covered at its new frame, one detached loses its
// cover; each new cover is left out of capture before it comes up.
TEST(Blank, CoversFollowTheScreensWhileBlanked) {
  vt::test::runHost([] {
    vt::test::configure(R"({"screens": []})");
    blank(1);
    EXPECT_TRUE(blankWindows().empty()); // nothing to cover: not blanked
    vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2}]})");
    blank(1);
    EXPECT_EQ(blankWindows().size(), 1u);
    auto covered = [](const std::vector<std::vector<double>> &frames) {
      return waitUntil([&] {
        auto shown = blankWindows();
        if (shown.size() != frames.size()) return false;
        std::sort(shown.begin(), shown.end(), [](const json &a, const json &b) { return a["screen"] < b["screen"]; });
        for (size_t i = 0; i < frames.size(); ++i)
          if (shown[i]["frame"] != json(frames[i]) || shown[i]["visible"] != true) return false;
        auto all = coverWindows();
        return all.size() == frames.size(); // the old covers are gone
      });
    };
    vt::test::configure(twoScreens);
    EXPECT_TRUE(covered({{0, 0, 1440, 900}, {1440, -1020, 1080, 1920}})) << vt::test::windowsJson().dump();
    std::vector<int64_t> excluded;
    {
      std::lock_guard lock(vt::grabberLock());
      for (const auto &w : vt::captureExclusions()) excluded.push_back(w->windowID());
    }
    std::vector<int64_t> shown;
    for (const auto &w : blankWindows()) shown.push_back(w["id"]);
    std::sort(excluded.begin(), excluded.end());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(excluded, shown) << "capture leaves out exactly the covers shown";
    vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1280, 800], "scale": 2}]})");
    EXPECT_TRUE(covered({{0, 0, 1280, 800}})) << vt::test::windowsJson().dump();
    blank(0);
    EXPECT_TRUE(coverWindows().empty());
    vt::test::configure(twoScreens);
    vt::test::onMain([] {});
    vt::test::onMain([] {});
    EXPECT_TRUE(blankWindows().empty()) << "unblanked: a change covers nothing";
  });
}

// Two screens side by side (the second at x = 640) and one above the main one.
const char *threeScreens = R"({"screens": [{"displayID": 1, "bounds": [0, 0, 640, 480], "scale": 1},
                                           {"displayID": 2, "bounds": [640, 0, 800, 600], "scale": 1},
                                           {"displayID": 3, "bounds": [0, -480, 640, 480], "scale": 1}]})";

// The library's latest frame, polled until `wanted` holds for it or 5 s passed.
bool frameUntil(std::vector<uint8_t> &pixels, int32_t width, const std::function<bool(const Rgba &)> &wanted) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    int32_t w, h;
    if (vt_capture_frame(pixels.data(), static_cast<int32_t>(pixels.size()), &w, &h) == 1) {
      const uint8_t *p = pixels.data() + (static_cast<size_t>(h - 3) * width + static_cast<size_t>(w - 3)) * 4;
      if (wanted({p[2], p[1], p[0], p[3]})) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Capture shows windows whatever their sharing type: the library leaves its
// covers out of the capture that runs and of one started while blanked.
TEST(Blank, EachScreenIsCoveredLocallyWhileItsCaptureShowsTheDesktop) {
  vt::test::runHost([] {
    vt::test::configure(threeScreens);
    const Rgba desktop{58, 90, 140, 255};
    auto screens = vt::test::stateJson()["screens"];
    for (int32_t display = 0; display < 3; ++display) {
      for (bool before : {true, false}) {
        SCOPED_TRACE(testing::Message() << "display " << display << (before ? ", capture running before" : ", capture started after"));
        int32_t w = 0, h = 0;
        if (before) {
          ASSERT_EQ(vt_capture_start(display, 0, &w, &h), 0);
        }
        std::vector<uint8_t> pixels(800 * 600 * 4);
        if (before) {
          ASSERT_TRUE(frameUntil(pixels, w, [&](const Rgba &p) { return near(p, desktop); }));
        }
        blank(1);
        if (!before) {
          ASSERT_EQ(vt_capture_start(display, 0, &w, &h), 0);
        }
        // Every screen is covered in its local view, edge to edge.
        auto windows = blankWindows();
        ASSERT_EQ(windows.size(), 3u);
        std::vector<int64_t> covers;
        for (const auto &cover : windows) {
          const auto &bounds = screens[cover["screen"].get<size_t>()]["bounds"];
          EXPECT_EQ(cover["displayFrame"], bounds);
          auto local = vt::test::screenShot(cover["screen"].get<int32_t>(), 0);
          double x0 = bounds[0].get<double>(), y0 = bounds[1].get<double>();
          double x1 = x0 + bounds[2].get<double>(), y1 = y0 + bounds[3].get<double>();
          EXPECT_TRUE(near(local.at(x0 + 1, y0 + 1), {22, 29, 56, 255}, 3)) << cover["screen"];
          EXPECT_TRUE(near(local.at(x1 - 1, y1 - 1), {5, 7, 18, 255}, 3)) << cover["screen"];
          covers.push_back(cover["id"].get<int64_t>());
        }
        // The capture shows the desktop beneath, through a filter without the covers.
        std::fill(pixels.begin(), pixels.end(), 0);
        EXPECT_TRUE(frameUntil(pixels, w, [&](const Rgba &p) { return near(p, desktop); }));
        auto excluded = vt::test::stateJson()["streams"][0]["excludedWindows"].get<std::vector<int64_t>>();
        std::sort(excluded.begin(), excluded.end());
        std::sort(covers.begin(), covers.end());
        EXPECT_EQ(excluded, covers);
        blank(0);
        EXPECT_TRUE(waitUntil([] { return vt::test::stateJson()["streams"][0]["excludedWindows"].empty(); }));
        vt_capture_stop();
      }
    }
  });
}

// The window numbers the running capture leaves out, sorted.
std::vector<int64_t> excludedNow() {
  auto streams = vt::test::stateJson()["streams"];
  if (streams.empty()) return {};
  auto ids = streams[0]["excludedWindows"].get<std::vector<int64_t>>();
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Looks at the desktop: every cover shown is already left out of the running
// capture (the window list is read first, so an exclusion that comes later
// cannot hide a cover shown too early). Returns the shown covers' ids.
std::vector<int64_t> expectShownCoversExcluded() {
  std::vector<int64_t> shown;
  for (const auto &w : coverWindows())
    if (w["visible"] == true) shown.push_back(w["id"].get<int64_t>());
  auto excluded = excludedNow();
  for (int64_t id : shown)
    EXPECT_TRUE(std::binary_search(excluded.begin(), excluded.end(), id)) << "cover " << id << " shown, not left out";
  std::sort(shown.begin(), shown.end());
  return shown;
}

// The content lookup answers late: the blank waits for it off the main
// thread, which keeps answering, and its covers come up only once the running
// capture (started before, or while the blank waits) leaves them out.
class BlankPending : public testing::TestWithParam<bool> {};

TEST_P(BlankPending, TheMainThreadAnswersWhileTheCoversWaitForTheirExclusion) {
  const bool captureBefore = GetParam();
  vt::test::runHost([captureBefore] {
    const double late = 4; // within the lookup's own 5 s
    ASSERT_GT(vt_screen_count(), 0); // the display list is known: a start need not ask
    int32_t w = 0, h = 0;
    if (captureBefore) {
      ASSERT_EQ(vt_capture_start(0, 0, &w, &h), 0);
    }
    auto answered = [] { return vt::test::stateJson()["contentAnswers"].get<int64_t>(); };
    // Every answer so far counted (a handler is counted once it returned).
    ASSERT_TRUE(waitUntil([] {
      auto state = vt::test::stateJson();
      return state["contentAnswers"] == state["contentRequests"];
    }));
    vtos_fault("content.late", 1, late);
    int64_t before = answered();
    auto begun = std::chrono::steady_clock::now();
    vt_blank(1);
    // The blank has run and the main thread answers again, while the content
    // it asked for is still to come: counted, not timed, so a slow run holds.
    vt::test::onMain([] {}, late);
    EXPECT_EQ(answered(), before) << "the main thread waited for the content";
    if (!captureBefore) {
      ASSERT_EQ(vt_capture_start(0, 0, &w, &h), 0);
    }
    auto made = coverWindows();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]["visible"], false);
    std::vector<int64_t> shown;
    ASSERT_TRUE(waitUntil([&] {
      shown = expectShownCoversExcluded();
      return !shown.empty();
    }));
    EXPECT_GT(answered(), before);
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(), late - 0.1);
    EXPECT_EQ(shown, std::vector<int64_t>{made[0]["id"].get<int64_t>()});
    EXPECT_EQ(excludedNow(), shown);
    vtos_fault("content.late", 0, 0);
    blank(0);
    EXPECT_TRUE(waitUntil([] { return excludedNow().empty(); }));
    vt_capture_stop();
  });
}

INSTANTIATE_TEST_SUITE_P(Capture, BlankPending, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool> &info) {
                           return info.param ? "RunningBefore" : "StartedWhilePending";
                         });

struct Succession {
  const char *name;
  std::vector<int32_t> flags; // vt_blank calls, one right after the other
  bool blanked;               // how they end
};

void PrintTo(const Succession &row, std::ostream *out) { *out << row.name; }

class BlankSuccession : public testing::TestWithParam<Succession> {};

// Calls made before the covers came up keep their order and meaning: the
// last one decides, only the newest covers are shown and left out, and no
// cover is ever shown before the capture leaves it out.
TEST_P(BlankSuccession, CallsInQuickSuccessionEndAsTheLastOneSays) {
  auto row = GetParam();
  vt::test::runHost([row] {
    int32_t w = 0, h = 0;
    ASSERT_EQ(vt_capture_start(0, 0, &w, &h), 0);
    vtos_fault("content.late", 1, 0.3);
    for (int32_t flag : row.flags) vt_blank(flag);
    vt::test::onMain([] {}); // every call has run on the main thread
    // Once the exclusions asked for so far are made and the ordering-in they
    // posted has run, the outcome is final.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    vt::exclusionQueue()->async([drained] { *drained = true; });
    ASSERT_TRUE(waitUntil([&] {
      expectShownCoversExcluded();
      return drained->load();
    }));
    vt::test::onMain([] {});
    auto shown = expectShownCoversExcluded();
    auto all = coverWindows();
    if (row.blanked) {
      ASSERT_EQ(all.size(), 1u) << "covers of an earlier blank are left";
      EXPECT_EQ(shown, std::vector<int64_t>{all[0]["id"].get<int64_t>()});
      EXPECT_EQ(excludedNow(), shown);
    } else {
      EXPECT_TRUE(all.empty());
      EXPECT_TRUE(excludedNow().empty());
    }
    vtos_fault("content.late", 0, 0);
    blank(0);
    EXPECT_TRUE(waitUntil([] { return excludedNow().empty(); }));
    vt_capture_stop();
  });
}

INSTANTIATE_TEST_SUITE_P(Calls, BlankSuccession,
                         testing::Values(Succession{"BlankUnblank", {1, 0}, false},
                                         Succession{"BlankUnblankBlank", {1, 0, 1}, true},
                                         Succession{"BlankUnblankBlankUnblank", {1, 0, 1, 0}, false},
                                         Succession{"BlankBlankUnblankBlank", {1, 1, 0, 1}, true}),
                         [](const testing::TestParamInfo<Succession> &info) { return info.param.name; });

TEST(Blank, ThePersonAtTheMachineSeesTheNoticeOverWhatLiesBeneath) {
  vt::test::runHost([] {
    vt::test::configure(twoScreens);
    int32_t other = vtos_place_window(100, 100, 300, 200, 0);
    blank(1);
    for (int screen : {0, 1}) {
      auto local = vt::test::screenShot(screen, 0);
      double x = local.originX + 2, y = local.originY + 2; // the top-left corner: backdrop only
      EXPECT_TRUE(near(local.at(x, y), {22, 29, 56, 255}, 3)) << screen;
    }
    // The glow on the 2x screen (900 points high: centre 504 up, radius 405).
    auto local = vt::test::screenShot(0, 0);
    for (double d : {202.5, 364.5, 420.0})
      EXPECT_TRUE(near(local.at(720 + d, 900 - 504), expected(504, 900, 0.22 * std::max(0.0, 1 - d / 405)), 2)) << d;
    // Clicks go through the cover to the window beneath.
    vtos_click(250, 200);
    EXPECT_EQ(vtos_window_clicks(other), 1);
    if (const char *dir = std::getenv("VT_LOOK_DIR")) {
      vtos_write_png(0, 0, (std::string(dir) + "/blank-2x-local.png").c_str());
      vtos_write_png(1, 0, (std::string(dir) + "/blank-portrait-local.png").c_str());
    }
  });
}

struct Figures {
  double w, h;
  double m, cx, cy, radius, logoY, logoSide, fontSize, textTop;
  int lines; // of the notice, wrapped at the box's width
};

class BlankLayout : public testing::TestWithParam<Figures> {};

TEST_P(BlankLayout, FollowsTheSmallerSide) {
  auto f = GetParam();
  auto l = BlankContentView::layout({f.w, f.h});
  EXPECT_DOUBLE_EQ(l.m, f.m);
  EXPECT_NEAR(l.centre.x, f.cx, 1e-9);
  EXPECT_NEAR(l.centre.y, f.cy, 1e-9);
  EXPECT_NEAR(l.glowRadius, f.radius, 1e-9);
  EXPECT_NEAR(l.logo.minY(), f.logoY, 1e-9);
  EXPECT_NEAR(l.logo.size.width, f.logoSide, 1e-9);
  EXPECT_NEAR(l.logo.size.height, f.logoSide, 1e-9);
  EXPECT_NEAR(l.logo.midX(), f.cx, 1e-9);
  EXPECT_NEAR(l.fontSize, f.fontSize, 1e-9);
  EXPECT_NEAR(l.text.maxY(), f.textTop, 1e-9);
  EXPECT_NEAR(l.text.size.width, 0.8 * f.w, 1e-9);
  EXPECT_NEAR(l.text.midX(), f.cx, 1e-9);
  // Measured as it wraps: a line is a little taller than the font size.
  EXPECT_GT(l.text.size.height, f.lines * f.fontSize);
  EXPECT_LT(l.text.size.height, (f.lines + 1) * f.fontSize);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BlankLayout,
    testing::Values(Figures{1920, 1080, 1080, 960, 604.8, 486, 486, 237.6, 19.44, 462, 1},
                    Figures{2560, 1440, 1440, 1280, 806.4, 648, 676.4, 260, 25.92, 652.4, 1},
                    Figures{800, 600, 600, 400, 336, 270, 270, 132, 15, 246, 1},
                    Figures{1080, 1920, 1080, 540, 1075.2, 486, 956.4, 237.6, 19.44, 932.4, 1},
                    Figures{400, 800, 400, 200, 448, 180, 404, 88, 15, 380, 2}),
    [](const testing::TestParamInfo<Figures> &info) {
      return std::to_string(static_cast<int>(info.param.w)) + "x" + std::to_string(static_cast<int>(info.param.h));
    });

// Draws a view of `size` at scale 1 into pixels, top row first.
struct Drawn {
  std::unique_ptr<os::gfx::BitmapContext> bitmap;
  Rgba at(int x, int yUp) const { // a pixel by its window coordinates (y up)
    auto *self = const_cast<Drawn *>(this);
    const uint8_t *p = self->bitmap->pixels() +
                       (bitmap->pixelHeight() - 1 - yUp) * bitmap->stride() + x * 4;
    return {p[2], p[1], p[0], p[3]};
  }
};
Drawn draw(os::gfx::Size size) {
  Drawn d{os::gfx::BitmapContext::create(size, 1)};
  BlankContentView view(Rect{{0, 0}, size});
  os::gfx::Context::Scope scope(d.bitmap.get());
  view.drawRect(view.bounds());
  return d;
}

// No application object here, so the logo is the bundle's or none.
TEST(BlankDrawing, BackdropGlowLogoAndTextLieWhereTheLayoutSays) {
  ASSERT_FALSE(os::Application::existing());
  const os::gfx::Size size{1920, 1080};
  auto l = BlankContentView::layout(size);
  vt::test::configure(R"({"bundle": "/nonexistent"})");
  auto plain = draw(size);
  vt::test::configure(std::string(R"({"bundle": ")") + VT_TEST_DATA + R"("})");
  auto withLogo = draw(size);

  // Backdrop from top to bottom; the glow is 0.22 strong at its centre and
  // gone at its radius.
  EXPECT_TRUE(near(plain.at(0, 1079), expected(1079.5, 1080, 0), 2));
  EXPECT_TRUE(near(plain.at(0, 0), expected(0.5, 1080, 0), 2));
  EXPECT_TRUE(near(plain.at(960, 604), expected(604.5, 1080, 0.22), 3));
  EXPECT_TRUE(near(plain.at(960 + 490, 604), expected(604.5, 1080, 0), 2));
  EXPECT_TRUE(near(plain.at(960 + 364, 604), expected(604.5, 1080, 0.22 * (1 - 364.5 / 486)), 2));

  // The logo changes pixels only inside its square; the text stays put.
  int minX = 9999, maxX = -1, minY = 9999, maxY = -1;
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x) {
      Rgba p = plain.at(x, y), q = withLogo.at(x, y);
      if (p.r == q.r && p.g == q.g && p.b == q.b) continue;
      minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  ASSERT_GE(maxX, 0) << "the logo drew nothing";
  EXPECT_GE(minX, std::floor(l.logo.minX()));
  EXPECT_LE(maxX, std::ceil(l.logo.maxX()));
  EXPECT_GE(minY, std::floor(l.logo.minY()));
  EXPECT_LE(maxY, std::ceil(l.logo.maxY()));

  // The text: the bright pixels, centred, their top just under the box's top.
  minX = 9999, maxX = -1, minY = 9999, maxY = -1;
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x)
      if (plain.at(x, y).g > 120)
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
  ASSERT_GE(maxX, 0) << "no text";
  EXPECT_NEAR((minX + maxX) / 2.0, 960, 3);
  EXPECT_GT(maxX - minX, 300); // one line of a 19.44 point font
  EXPECT_LE(maxY, 462);
  EXPECT_GE(maxY, 462 - 8);
  EXPECT_GE(minY, std::floor(l.text.minY()));
}

// A logo twice as wide as high fills its whole square, stretched.
TEST(BlankDrawing, ALogoThatIsNotSquareIsStretchedIntoItsSquare) {
  const os::gfx::Size size{1920, 1080};
  auto l = BlankContentView::layout(size);
  vt::test::configure(std::string(R"({"bundle": ")") + VT_TEST_DATA + R"(/wide"})");
  auto drawn = draw(size);
  for (double y : {l.logo.minY() + 4, l.logo.midY(), l.logo.maxY() - 4})
    for (double x : {l.logo.minX() + 4, l.logo.midX(), l.logo.maxX() - 4})
      EXPECT_TRUE(near(drawn.at(static_cast<int>(x), static_cast<int>(y)), {255, 0, 0, 255}, 0)) << x << ", " << y;
}

// The glow the straightforward way: the gradient's colour at every pixel
// centre of its square, one image drawn over it all.
void drawGlowPlainly(const os::gfx::Gradient &glow, os::gfx::Point centre, double radius, double scale) {
  const auto &c = glow.colors();
  const auto &stops = glow.locations();
  double x0 = std::floor((centre.x - radius) * scale), y0 = std::floor((centre.y - radius) * scale);
  double x1 = std::ceil((centre.x + radius) * scale), y1 = std::ceil((centre.y + radius) * scale);
  auto width = static_cast<int64_t>(x1 - x0), height = static_cast<int64_t>(y1 - y0);
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4), 0);
  const float cx = static_cast<float>(centre.x * scale - x0), cy = static_cast<float>(y1 - centre.y * scale);
  const float r = static_cast<float>(radius * scale);
  for (int64_t row = 0; row < height; ++row)
    for (int64_t col = 0; col < width; ++col) {
      float dx = static_cast<float>(col) + 0.5f - cx, dy = static_cast<float>(row) + 0.5f - cy;
      // The distance in 4096 steps, as finely as the colour levels need;
      // from the radius on, the end colour (nothing).
      auto step = std::min(4096, static_cast<int>(std::sqrt(dx * dx + dy * dy) * (4096 / r) + 0.5f));
      double t = step / 4096.0;
      double k = std::clamp((t - stops[0]) / (stops[1] - stops[0]), 0.0, 1.0);
      double alpha = c[0].alpha + (c[1].alpha - c[0].alpha) * k;
      auto level = [&](double from, double to) {
        return static_cast<uint8_t>(std::lround(std::clamp((from + (to - from) * k) * alpha, 0.0, 1.0) * 255));
      };
      uint8_t *p = &pixels[static_cast<size_t>((row * width + col) * 4)];
      p[0] = level(c[0].blue, c[1].blue);
      p[1] = level(c[0].green, c[1].green);
      p[2] = level(c[0].red, c[1].red);
      p[3] = static_cast<uint8_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255));
    }
  if (auto image = os::gfx::Image::fromBGRA(width, height, std::move(pixels), {width / scale, height / scale}))
    image->drawInRect({x0 / scale, y0 / scale, width / scale, height / scale},
                      os::gfx::CompositingOperation::SourceOver, 1.0);
}

// The blank's glow colours, fading from a light blue to nothing.
std::shared_ptr<os::gfx::Gradient> glowGradient() {
  return os::gfx::Gradient::create(os::gfx::deviceRGB(),
                                   {os::gfx::Color::sRGB(92 / 255.0, 116 / 255.0, 1, 0.22),
                                    os::gfx::Color::sRGB(92 / 255.0, 116 / 255.0, 1, 0)},
                                   {0, 1});
}

// The glow, drawn in bands and mirrored where it can be, gives every pixel
// the straightforward way does, over a backdrop it blends with: centres on
// a pixel corner and off it, radii within one band and over many, both
// scales, and a glow partly off the bitmap.
TEST(BlankDrawing, TheGlowIsThePlainRadialGradientPixelForPixel) {
  struct Case {
    double cx, cy, radius, scale;
  };
  const Case cases[] = {{100, 90, 80, 1},   {100.25, 90.7, 80, 1}, {60, 50, 7, 2},
                        {60.3, 50, 7.4, 2}, {150, 100, 97, 2},     {20, 30, 60, 1}};
  auto glow = glowGradient();
  ASSERT_TRUE(glow);
  const os::gfx::Size size{300, 200};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cx << ", " << c.cy << " r " << c.radius << " @" << c.scale);
    auto drawn = [&](const std::function<void()> &draw) {
      auto bitmap = os::gfx::BitmapContext::create(size, c.scale);
      os::gfx::Context::Scope scope(bitmap.get());
      os::gfx::Path::fillRect({{0, 0}, size}, os::gfx::Color::sRGB(0.3, 0.5, 0.2, 1));
      draw();
      const uint8_t *p = bitmap->pixels();
      return std::vector<uint8_t>(p, p + bitmap->stride() * bitmap->pixelHeight());
    };
    auto banded = drawn([&] { BlankContentView::drawGlow(*glow, {c.cx, c.cy}, c.radius, c.scale); });
    auto plain = drawn([&] { drawGlowPlainly(*glow, {c.cx, c.cy}, c.radius, c.scale); });
    ASSERT_EQ(banded.size(), plain.size());
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < plain.size(); ++i)
      if (banded[i] != plain[i] && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << "first at byte " << first;
    EXPECT_NE(plain, drawn([] {})) << "the glow drew nothing";
  }
}

// Drawn for a strip only (as a window drawn a band at a time asks), the glow
// gives the strip every pixel that drawing it whole gives there.
TEST(BlankDrawing, TheGlowDrawnForAStripMatchesItDrawnWholeThere) {
  struct Case {
    double scale;
    os::gfx::Rect strip;
  };
  const Case cases[] = {{1, {0, 47, 300, 9}}, {1, {0, 0, 300, 64}}, {2, {0, 64, 300, 64}}, {2, {0, 100.5, 300, 3}}};
  auto glow = glowGradient();
  ASSERT_TRUE(glow);
  const os::gfx::Size size{300, 200};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "strip at " << c.strip.minY() << " @" << c.scale);
    auto drawn = [&](os::gfx::Rect within) {
      auto bitmap = os::gfx::BitmapContext::create(size, c.scale);
      os::gfx::Context::Scope scope(bitmap.get());
      headless::translateAndClip(*bitmap, c.strip.origin, c.strip.size);
      headless::translateAndClip(*bitmap, {-c.strip.minX(), -c.strip.minY()}, size);
      BlankContentView::drawGlow(*glow, {150, 100}, 97, c.scale, within);
      headless::restoreClip(*bitmap);
      headless::restoreClip(*bitmap);
      const uint8_t *p = bitmap->pixels();
      return std::vector<uint8_t>(p, p + bitmap->stride() * bitmap->pixelHeight());
    };
    auto strip = drawn(c.strip), whole = drawn({{0, 0}, size});
    EXPECT_TRUE(strip == whole);
    EXPECT_NE(whole, std::vector<uint8_t>(whole.size(), 0)) << "the glow drew nothing";
  }
}

// The blank's backdrop colours, top to bottom.
std::shared_ptr<os::gfx::Gradient> backdropGradient() {
  return os::gfx::Gradient::create(os::gfx::deviceRGB(),
                                   {os::gfx::Color::sRGB(22 / 255.0, 29 / 255.0, 56 / 255.0, 1),
                                    os::gfx::Color::sRGB(5 / 255.0, 7 / 255.0, 18 / 255.0, 1)},
                                   {0, 1});
}

// A bitmap of `size` at `scale`, drawn by `draw` for each strip in turn
// (clipped to it, as a window's bands are); its pixels.
std::vector<uint8_t> drawnInStrips(os::gfx::Size size, double scale, const std::vector<Rect> &strips,
                                   const std::function<void(Rect)> &draw) {
  auto bitmap = os::gfx::BitmapContext::create(size, scale);
  os::gfx::Context::Scope scope(bitmap.get());
  for (const auto &strip : strips) {
    headless::translateAndClip(*bitmap, strip.origin, strip.size);
    headless::translateAndClip(*bitmap, {-strip.minX(), -strip.minY()}, size);
    draw(strip);
    headless::restoreClip(*bitmap);
    headless::restoreClip(*bitmap);
  }
  const uint8_t *p = bitmap->pixels();
  return std::vector<uint8_t>(p, p + bitmap->stride() * bitmap->pixelHeight());
}

// Strips of `height` points across the whole of `size`, top to bottom.
std::vector<Rect> stripsOf(os::gfx::Size size, double height) {
  std::vector<Rect> strips;
  for (double top = size.height; top > 0; top -= height)
    strips.push_back({0, std::max(0.0, top - height), size.width, top - std::max(0.0, top - height)});
  return strips;
}

size_t differingBytes(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  size_t differing = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) differing += a[i] != b[i];
  return differing + std::max(a.size(), b.size()) - std::min(a.size(), b.size());
}

// The backdrop and glow drawn as one layer, strip by strip with what it
// keeps between strips, give every pixel that the backdrop's gradient with
// the glow drawn over it give in the same strips: both scales, the glow's centre on a pixel
// corner and off it, a glow partly off the view on either side, strips that
// cut through the glow anywhere, and strips that are not whole pixels.
TEST(BlankDrawing, TheBackdropAndGlowAsOneLayerAreTheTwoLayersPixelForPixel) {
  struct Case {
    double w, h, scale, cx, cy, radius, strip;
  };
  const Case cases[] = {{300, 200, 1, 150, 112, 90, 200},    {300, 200, 2, 150, 112, 90, 64},
                        {300, 200, 2, 150.25, 90.7, 80, 13}, {301, 203, 1, 150.5, 113.68, 91.35, 37},
                        {300, 200, 2, 20, 100, 60, 50},      {300, 200, 1, 285, 170, 70, 32},
                        {300, 200, 1, 150, 100, 400, 64},    {300, 200, 2, 150, 100, 90, 12.25}};
  auto backdrop = backdropGradient();
  auto glow = glowGradient();
  ASSERT_TRUE(backdrop && glow);
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " @" << c.scale << " centre " << c.cx << ", " << c.cy
                                    << " r " << c.radius << " strips " << c.strip);
    const os::gfx::Size size{c.w, c.h};
    auto strips = stripsOf(size, c.strip);
    BlankContentView::Prepared prepared;
    auto one = drawnInStrips(size, c.scale, strips, [&](Rect strip) {
      BlankContentView::drawBackdropAndGlow(*backdrop, *glow, size, {c.cx, c.cy}, c.radius, c.scale, strip,
                                            prepared);
    });
    auto two = drawnInStrips(size, c.scale, strips, [&](Rect strip) {
      os::gfx::Context::current()->drawingContext()->drawLinearGradient(*backdrop, {0, c.h}, {0, 0}, 0);
      BlankContentView::drawGlow(*glow, {c.cx, c.cy}, c.radius, c.scale, strip);
    });
    EXPECT_EQ(differingBytes(one, two), 0u);
  }
}

// What is kept for one size and scale serves another only where it holds.
TEST(BlankDrawing, TheBackdropAndGlowKeptForOneSizeServeAnotherRightly) {
  auto backdrop = backdropGradient();
  auto glow = glowGradient();
  ASSERT_TRUE(backdrop && glow);
  BlankContentView::Prepared prepared;
  struct Step {
    os::gfx::Size size;
    double scale;
  };
  // The second has as many pixel rows as the first, the third fewer.
  for (const Step &step : {Step{{200, 100}, 2}, Step{{200, 200}, 1}, Step{{200, 180}, 1}, Step{{200, 180}, 2}}) {
    SCOPED_TRACE(testing::Message() << step.size.width << "x" << step.size.height << " @" << step.scale);
    os::gfx::Point centre{100, step.size.height * 0.56};
    auto one = drawnInStrips(step.size, step.scale, {{{0, 0}, step.size}}, [&](Rect strip) {
      BlankContentView::drawBackdropAndGlow(*backdrop, *glow, step.size, centre, 45, step.scale, strip, prepared);
    });
    auto two = drawnInStrips(step.size, step.scale, {{{0, 0}, step.size}}, [&](Rect) {
      os::gfx::Context::current()->drawingContext()->drawLinearGradient(*backdrop, {0, step.size.height}, {0, 0},
                                                                        0);
      BlankContentView::drawGlow(*glow, centre, 45, step.scale);
    });
    EXPECT_EQ(differingBytes(one, two), 0u);
  }
}

// A view drawn a strip at a time, as a window draws it, shows what it shows
// drawn whole: strips that cut through the logo and the notice, and strips
// that miss them. (The logo is a flat one: a gradient in a vector logo comes
// out a level apart where a strip's edge cuts it.)
TEST(BlankDrawing, DrawnInStripsTheViewShowsWhatItShowsDrawnWhole) {
  vt::test::configure(std::string(R"({"bundle": ")") + VT_TEST_DATA + R"(/wide"})");
  const os::gfx::Size size{1280, 720};
  for (double height : {720.0, 64.0, 37.0, 9.0}) {
    SCOPED_TRACE(testing::Message() << "strips of " << height);
    BlankContentView whole(Rect{{0, 0}, size}), banded(Rect{{0, 0}, size});
    auto one = drawnInStrips(size, 1, {{{0, 0}, size}}, [&](Rect strip) { whole.drawRect(strip); });
    auto many = drawnInStrips(size, 1, stripsOf(size, height), [&](Rect strip) { banded.drawRect(strip); });
    EXPECT_EQ(differingBytes(one, many), 0u);
  }
}

TEST(BlankDrawing, WithoutADrawingContextNothingIsDrawn) {
  auto bitmap = os::gfx::BitmapContext::create({100, 100}, 1, false);
  BlankContentView view(Rect{0, 0, 100, 100});
  os::gfx::Context::Scope scope(bitmap.get());
  view.drawRect(view.bounds());
  const uint8_t *p = bitmap->pixels();
  for (int64_t i = 0; i < bitmap->stride() * bitmap->pixelHeight(); ++i) ASSERT_EQ(p[i], 0) << i;
}

} // namespace
