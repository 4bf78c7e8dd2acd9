// Captured frames show what the capture view shows: every window, whatever
// its sharing type, unless the desktop keeps the older systems' rule. Pixels
// are sampled in flat areas.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "VtNative.h"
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

// A captured frame of the 2x main screen, read at points of the global space.
struct Frame {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(2880 * 1800 * 4);
  Rgba at(double x, double y) const {
    const uint8_t *p = pixels.data() + (static_cast<size_t>(y * 2) * 2880 + static_cast<size_t>(x * 2)) * 4;
    return {p[2], p[1], p[0], p[3]};
  }
  // Polls until a frame comes for which `wanted` holds, or 5 s passed.
  bool until(const std::function<bool(const Frame &)> &wanted) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      int32_t w, h;
      if (vt_capture_frame(pixels.data(), static_cast<int32_t>(pixels.size()), &w, &h) == 1 && wanted(*this))
        return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
};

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

} // namespace
