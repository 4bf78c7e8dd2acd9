// The compositor's contract with its other users (capture streams): serials
// that change exactly when a view's pixels may have, observers told after a
// change, and views composed on any thread while the main thread changes
// windows.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "composition/compositor.h"
#include "os/window.h"
#include "support/desk.h"
#include "support/host.h"

namespace {

using headless::Compositor;
using headless::ViewKind;
using os::gfx::Color;

std::shared_ptr<os::Window> colourWindow(os::gfx::Rect frame, Color color) {
  auto w = os::Window::create(frame, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
  w->setBackgroundColor(color);
  w->orderFrontRegardless();
  return w;
}

void oneScreen() { vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 1}]})"); }

// Brings the windows' changes to the compositor (the control API does it on
// the main thread at once).
void settle() { vt::test::windowsJson(); }

TEST(Compositor, SerialsFollowWhatEachViewShows) {
  oneScreen();
  auto &c = Compositor::shared();
  EXPECT_EQ(c.serial(42, ViewKind::Local), 0u) << "unknown display";
  auto shared = colourWindow({100, 100, 200, 200}, Color::white(1, 1));
  auto blank = colourWindow({0, 0, 800, 600}, Color::white(0, 1));
  blank->setSharingType(os::SharingType::None);
  settle();
  auto local = c.serial(1, ViewKind::Local), capture = c.serial(1, ViewKind::Capture);
  EXPECT_EQ(c.image(1, ViewKind::Local)->serial, local);
  EXPECT_EQ(c.image(1, ViewKind::Capture)->serial, capture);
  EXPECT_EQ(c.image(1, ViewKind::Capture), c.image(1, ViewKind::Capture)) << "unchanged: the same image";

  // A window that capture does not see changes: only the local view moves on.
  blank->setBackgroundColor(Color::white(0.2, 1));
  settle();
  EXPECT_GT(c.serial(1, ViewKind::Local), local);
  EXPECT_EQ(c.serial(1, ViewKind::Capture), capture);
  blank->orderOut();
  settle();
  EXPECT_EQ(c.serial(1, ViewKind::Capture), capture);

  // A shared window changes: both do.
  local = c.serial(1, ViewKind::Local);
  shared->setFrameOrigin({150, 100});
  settle();
  EXPECT_GT(c.serial(1, ViewKind::Local), local);
  EXPECT_GT(c.serial(1, ViewKind::Capture), capture);
  // Nothing changes: nothing moves on.
  capture = c.serial(1, ViewKind::Capture);
  settle();
  EXPECT_EQ(c.serial(1, ViewKind::Capture), capture);
}

TEST(Compositor, ObserversAreToldAfterAChange) {
  oneScreen();
  auto &c = Compositor::shared();
  auto w = colourWindow({100, 100, 200, 200}, Color::white(1, 1));
  settle();
  std::atomic<int> told{0};
  std::atomic<uint64_t> seen{0};
  auto token = c.addObserver([&] {
    ++told;
    seen = c.serial(1, ViewKind::Local); // already the new one
  });
  auto before = c.serial(1, ViewKind::Local);
  w->setFrameOrigin({300, 100});
  settle();
  EXPECT_EQ(told, 1);
  EXPECT_GT(seen.load(), before);
  c.removeObserver(token);
  w->setFrameOrigin({200, 100});
  settle();
  EXPECT_EQ(told, 1);
}

TEST(Compositor, ScaleChangeRedrawsWindowsAtTheNewScale) {
  oneScreen();
  auto w = colourWindow({100, 100, 200, 200}, Color::sRGB(0, 0.5, 0, 1));
  EXPECT_TRUE(vt::test::near(vt::test::screenShot(0, 0).at(200, 400), {0, 128, 0, 255}));
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 2}]})");
  auto shot = vt::test::screenShot(0, 0);
  EXPECT_EQ(shot.width, 1600);
  EXPECT_TRUE(vt::test::near(shot.at(200, 400), {0, 128, 0, 255}));
  EXPECT_TRUE(vt::test::near(shot.at(100.25, 400), {0, 128, 0, 255})) << "the edge at the new scale";
  EXPECT_TRUE(vt::test::near(shot.at(99.75, 400), {58, 90, 140, 255}));
}

// Capture threads compose while the main thread moves windows about; the
// last images match a full composition.
TEST(Compositor, ComposesOnOtherThreadsWhileWindowsChange) {
  oneScreen();
  vt::test::runHost([] {
    std::shared_ptr<os::Window> a, b;
    vt::test::onMain([&] {
      a = colourWindow({100, 100, 300, 200}, Color::sRGB(1, 0, 0, 1));
      b = colourWindow({200, 150, 300, 200}, Color::sRGB(0, 0, 1, 0.5));
      b->setSharingType(os::SharingType::None);
    });
    std::atomic<bool> stop{false};
    std::vector<std::thread> streams;
    for (auto kind : {ViewKind::Local, ViewKind::Capture, ViewKind::Local}) {
      streams.emplace_back([&stop, kind] {
        uint64_t last = 0;
        while (!stop) {
          auto image = Compositor::shared().image(1, kind);
          ASSERT_TRUE(image);
          EXPECT_GE(image->serial, last);
          last = image->serial;
          volatile uint8_t sample = image->pixels[image->pixels.size() / 2];
          (void)sample;
        }
      });
    }
    for (int i = 0; i < 40; ++i)
      vt::test::onMain([&, i] {
        a->setFrameOrigin({100.0 + 7 * i, 100.0 + 3 * i});
        b->setFrame({200.0 - 2 * i, 150, 300.0 + i, 200}, true);
        if (i % 10 == 5) b->orderFrontRegardless();
        vt::test::windowsJson();
      });
    stop = true;
    for (auto &t : streams) t.join();
    for (int view : {0, 1}) {
      auto incremental = vt::test::screenShot(0, view);
      oneScreen(); // composed anew
      EXPECT_TRUE(incremental.pixels == vt::test::screenShot(0, view).pixels) << view;
    }
    vt::test::onMain([&] {
      a.reset();
      b.reset();
    });
  });
}

} // namespace
