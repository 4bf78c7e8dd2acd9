// Captured frames show what the capture view shows: every window, whatever
// its sharing type, unless the desktop keeps the older systems' rule. Pixels
// are sampled in flat areas.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "VtNative.h"
#include "capture/Grabber.h"
#include "os/window.h"
#include "support/desk.h"
#include "support/host.h"

namespace {

using namespace std::chrono_literals;
using os::gfx::Color;
using vt::test::near;
using vt::test::Rgba;

const Rgba green{0, 200, 0, 255}, red{200, 0, 0, 255};

std::shared_ptr<os::Window> colourWindow(os::gfx::Rect frame, Color color) {
  auto w = os::Window::create(frame, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
  w->setBackgroundColor(color);
  w->orderFrontRegardless();
  return w;
}

// A captured frame of the 1440 x 900 main screen (at scale 2 unless said),
// read at points of the global space.
struct Frame {
  explicit Frame(int scale = 2) : scale(scale), pixels(size_t(1440 * scale) * size_t(900 * scale) * 4) {}
  int scale;
  std::vector<uint8_t> pixels;
  Rgba at(double x, double y) const {
    const uint8_t *p =
        pixels.data() + (static_cast<size_t>(y * scale) * 1440 * scale + static_cast<size_t>(x * scale)) * 4;
    return {p[2], p[1], p[0], p[3]};
  }
  // Polls until a frame comes for which `wanted` holds, or 30 s passed (slow
  // under the sanitizers on a busy machine).
  bool until(const std::function<bool(const Frame &)> &wanted) {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      int32_t w, h;
      if (vt_capture_frame(pixels.data(), static_cast<int32_t>(pixels.size()), &w, &h) == 1 && wanted(*this))
        return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
};

// Starts capturing the main display: its grabber, or null.
std::shared_ptr<vt::Grabber> startCapture() {
  int32_t w = 0, h = 0;
  if (vt_capture_start(0, 0, &w, &h) != 0) return nullptr;
  std::lock_guard lock(vt::grabberLock());
  return vt::currentGrabber();
}

// With the parameter, the desktop leaves windows of sharing type none out of
// capture, as older systems did.
class SharingNone : public testing::TestWithParam<bool> {};

TEST_P(SharingNone, KeepsAWindowOutOfTheFramesOnlyUnderTheOldRule) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2}],
                          "captureHonoursSharingNone": )" + std::string(GetParam() ? "true" : "false") + "}");
  vt::test::runHost([] {
    // Window frames have y up: global y = 900 - y - height.
    std::shared_ptr<os::Window> shown, hidden;
    vt::test::onMain([&] {
      shown = colourWindow({100, 500, 300, 200}, Color::sRGB(0, 200 / 255.0, 0, 1));  // global (100, 200)
      hidden = colourWindow({600, 500, 300, 200}, Color::sRGB(200 / 255.0, 0, 0, 1)); // global (600, 200)
      hidden->setSharingType(os::SharingType::None);
    });
    int32_t w = 0, h = 0;
    ASSERT_EQ(vt_capture_start(0, 0, &w, &h), 0);
    EXPECT_EQ(w, 2880);
    Frame frame;
    ASSERT_TRUE(frame.until([](const Frame &f) { return near(f.at(250, 300), green); })) << "the normal window";
    if (GetParam())
      EXPECT_TRUE(near(frame.at(750, 300), frame.at(1200, 700))) << "the desktop where the hidden window is";
    else
      EXPECT_TRUE(near(frame.at(750, 300), red)) << "captured whatever its sharing type";
    EXPECT_TRUE(near(vt::test::screenShot(0, 0).at(750, 300), red)) << "the person at the machine sees it";

    if (GetParam()) {
      vt::test::onMain([&] { hidden->setSharingType(os::SharingType::ReadOnly); });
      EXPECT_TRUE(frame.until([](const Frame &f) { return near(f.at(750, 300), red); })) << "shared again";
    }
    vt_capture_stop();
    vt::test::onMain([&] {
      shown->close();
      hidden->close();
      shown.reset();
      hidden.reset();
    });
  });
}

INSTANTIATE_TEST_SUITE_P(Rules, SharingNone, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Older" : "Current"; });

// A small window changes colour again and again while the host polls after
// each change or only after every second one: once the stream has handled a
// change and its samples have reached the grabber, the next frame copied out
// is new and shows the window's latest colour, never one from before.
TEST(CapturedFrames, AFrameSentAfterAChangeShowsIt) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 1}]})");
  vt::test::runHost([] {
    const Rgba rgba[] = {{0, 200, 0, 255}, {200, 0, 0, 255}, {0, 0, 200, 255}};
    auto colour = [&](int i) {
      const auto &c = rgba[i % 3];
      return Color::sRGB(c.r / 255.0, c.g / 255.0, c.b / 255.0, 1);
    };
    std::shared_ptr<os::Window> small;
    vt::test::onMain([&] { small = colourWindow({100, 700, 200, 100}, colour(0)); }); // global (100, 100)
    auto grabber = startCapture();
    ASSERT_TRUE(grabber);
    Frame frame(1);
    ASSERT_TRUE(frame.until([&](const Frame &f) { return near(f.at(200, 150), rgba[0]); }));
    for (int i = 1; i <= 24; ++i) {
      SCOPED_TRACE(i);
      vt::test::onMain([&] { small->setBackgroundColor(colour(i)); }, 30);
      vt::test::onMain([] {}, 30); // after the display pass that the change posted
      ASSERT_TRUE(vt::test::waitUntil(
          [] {
            auto s = vt::test::stateJson()["streams"];
            return s.size() == 1 && s[0]["idle"] == true;
          },
          30));
      auto reached = std::make_shared<std::atomic<bool>>(false);
      grabber->queue->async([reached] { *reached = true; });
      ASSERT_TRUE(vt::test::waitUntil([&] { return reached->load(); }, 30));
      if (i % 4 == 1) continue; // the host lags a change behind
      int32_t fw = 0, fh = 0;
      ASSERT_EQ(vt_capture_frame(frame.pixels.data(), static_cast<int32_t>(frame.pixels.size()), &fw, &fh), 1);
      EXPECT_TRUE(near(frame.at(200, 150), rgba[i % 3])) << frame.at(200, 150);
      EXPECT_TRUE(near(frame.at(700, 500), frame.at(1300, 800))) << "the desktop around it";
    }
    vt_capture_stop();
    vt::test::onMain([&] {
      small->close();
      small.reset();
    });
  }, 110);
}

// A full-screen window changes colour with every frame the capture stores,
// while the host polls at an uneven pace, now keeping up with the frames, now
// a frame or two behind: every frame it copies out has one colour, at its top
// left as at its bottom right. At scale 1, so that a sanitizer build on a
// busy machine still stores frames at a fair pace; the check goes on until
// 30 frames were looked at, whatever the pace.
TEST(CapturedFrames, AreNeverTornWhileTheScreenChangesWithEveryFrame) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 1}]})");
  vt::test::runHost([] {
    const Color colours[] = {Color::sRGB(0, 200 / 255.0, 0, 1), Color::sRGB(200 / 255.0, 0, 0, 1)};
    std::shared_ptr<os::Window> full;
    vt::test::onMain([&] { full = colourWindow({0, 0, 1440, 900}, colours[0]); });
    auto grabber = startCapture();
    ASSERT_TRUE(grabber);
    Frame shown(1);
    ASSERT_TRUE(shown.until([](const Frame &f) { return near(f.at(20, 20), green) && near(f.at(1420, 880), green); }))
        << "the window on screen";

    std::atomic<bool> done{false};
    std::atomic<int> copies{0}, greens{0}, reds{0}, torn{0};
    std::string firstTorn; // written by the host thread, read after it ended
    const auto begun = std::chrono::steady_clock::now();
    const uint64_t firstStored = grabber->state().generation;
    std::thread host([&] {
      Frame frame(1);
      uint32_t pace = 7;
      while (!done) {
        int32_t fw = 0, fh = 0;
        if (vt_capture_frame(frame.pixels.data(), static_cast<int32_t>(frame.pixels.size()), &fw, &fh) != 1) {
          std::this_thread::sleep_for(200us);
          continue;
        }
        ++copies;
        Rgba top = frame.at(20, 20), bottom = frame.at(1420, 880);
        if (near(top, green) && near(bottom, green)) {
          ++greens;
        } else if (near(top, red) && near(bottom, red)) {
          ++reds;
        } else if (torn++ == 0) {
          std::ostringstream out;
          out << "top left " << top << ", bottom right " << bottom;
          firstTorn = out.str();
        }
        // The next poll comes at once or up to three frame intervals later
        // (as they came so far): the host may miss the next frame and wake
        // up while the one after it is being stored.
        auto stored = std::max<uint64_t>(grabber->state().generation - firstStored, 1);
        auto interval = (std::chrono::steady_clock::now() - begun) / stored;
        pace = pace * 1103515245u + 12345u;
        std::this_thread::sleep_for(interval * 3 * ((pace >> 16) % 1001) / 1000);
      }
    });
    // Up to 100 frames looked at, or as many as 20 s give, but never fewer than 30.
    auto enough = begun + 20s;
    for (int i = 1; copies < 100 && (copies < 30 || std::chrono::steady_clock::now() < enough); ++i) {
      uint64_t stored = grabber->state().generation;
      vt::test::onMain([&] { full->setBackgroundColor(colours[i % 2]); }, 30);
      if (!vt::test::waitUntil([&] { return grabber->state().generation > stored; }, 30)) break;
    }
    done = true;
    host.join();
    EXPECT_GE(copies.load(), 30);
    EXPECT_GT(greens.load(), 0);
    EXPECT_GT(reds.load(), 0);
    EXPECT_EQ(torn.load(), 0) << "of " << copies.load() << " frames; the first: " << firstTorn;
    vt_capture_stop();
    vt::test::onMain([&] {
      full->close();
      full.reset();
    });
  }, 110);
}

} // namespace
