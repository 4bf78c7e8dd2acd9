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
// Windows of sharing type none left out of capture, as older systems did.
void legacyCapture() { vt::test::configure(R"({"captureHonoursSharingNone": true})"); }

// Brings the windows' changes to the compositor (the control API does it on
// the main thread at once).
void settle() { vt::test::windowsJson(); }

TEST(Compositor, SerialsFollowWhatEachViewShows) {
  oneScreen();
  legacyCapture();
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

// Two screens and a change of the configuration: which views move on.
TEST(Compositor, AConfigurationChangeRecomposesOnlyTheScreensItChanges) {
  const std::string before = R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 1},
                                             {"displayID": 2, "bounds": [800, 0, 400, 300], "scale": 1}]})";
  struct Case {
    const char *name;
    std::string after;
    bool first, second;
  };
  const Case cases[] = {
      {"the same again", before, false, false},
      {"a permission", R"({"permissions": {"screenRecording": false}})", false, false},
      {"a mode that cannot be read",
       R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 1},
                       {"displayID": 2, "bounds": [800, 0, 400, 300], "scale": 1, "modeReadable": false}]})",
       false, false},
      {"the second's picture",
       R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 1},
                       {"displayID": 2, "bounds": [800, 0, 400, 300], "scale": 1, "desktopPicture": "/none.png"}]})",
       false, true},
      {"the first's scale",
       R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 2},
                       {"displayID": 2, "bounds": [800, 0, 400, 300], "scale": 1}]})",
       true, false},
      {"the second's place",
       R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 1},
                       {"displayID": 2, "bounds": [800, 100, 400, 300], "scale": 1}]})",
       false, true},
  };
  auto &c = Compositor::shared();
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    vt::test::configure(before);
    uint64_t serials[2][2];
    for (int d = 0; d < 2; ++d)
      for (auto kind : {ViewKind::Local, ViewKind::Capture})
        serials[d][static_cast<int>(kind)] = c.serial(static_cast<uint32_t>(d + 1), kind);
    vt::test::configure(k.after);
    for (int d = 0; d < 2; ++d)
      for (auto kind : {ViewKind::Local, ViewKind::Capture})
        EXPECT_EQ(c.serial(static_cast<uint32_t>(d + 1), kind) != serials[d][static_cast<int>(kind)],
                  d == 0 ? k.first : k.second)
            << "screen " << d + 1 << ", view " << static_cast<int>(kind);
  }
  // A screen that goes away has no views.
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 1}]})");
  EXPECT_EQ(c.serial(2, ViewKind::Local), 0u);
  EXPECT_FALSE(c.image(2, ViewKind::Capture));
}

// While no window that capture leaves out lies on a screen, its two views
// are one composition.
TEST(Compositor, TheViewsOfAScreenWithoutHiddenWindowsAreComposedOnce) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 1},
                                      {"displayID": 2, "bounds": [800, 0, 400, 300], "scale": 1}]})");
  legacyCapture();
  auto &c = Compositor::shared();
  auto shared = colourWindow({100, 100, 200, 200}, Color::sRGB(0, 1, 0, 1));
  auto hidden = colourWindow({900, 500, 100, 50}, Color::sRGB(1, 0, 0, 1)); // on screen 2
  hidden->setSharingType(os::SharingType::None);
  settle();
  auto local = c.image(1, ViewKind::Local), capture = c.image(1, ViewKind::Capture);
  EXPECT_EQ(local->pixels.data(), capture->pixels.data()) << "hidden window on another screen";
  EXPECT_EQ(capture->serial, c.serial(1, ViewKind::Capture));
  EXPECT_NE(c.image(2, ViewKind::Local)->pixels.data(), c.image(2, ViewKind::Capture)->pixels.data());

  // Moved onto screen 1 (global 150, 300), over the green window: the views part.
  hidden->setFrameOrigin({150, 250});
  settle();
  local = c.image(1, ViewKind::Local);
  capture = c.image(1, ViewKind::Capture);
  EXPECT_NE(local->pixels.data(), capture->pixels.data());
  auto at = [](const headless::ScreenImage &image, int x, int y) {
    const uint8_t *p = image.pixels.data() + y * image.stride + x * 4;
    return std::vector<int>{p[2], p[1], p[0]};
  };
  EXPECT_EQ(at(*local, 160, 320), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(at(*capture, 160, 320), (std::vector<int>{0, 255, 0}));
  // Gone again, and a change that capture sees: one composition again.
  hidden->orderOut();
  shared->setFrameOrigin({120, 100});
  settle();
  EXPECT_EQ(c.image(1, ViewKind::Local)->pixels.data(), c.image(1, ViewKind::Capture)->pixels.data());
  EXPECT_EQ(at(*c.image(1, ViewKind::Capture), 160, 320), (std::vector<int>{0, 255, 0}));
}

// A capture view without the windows a filter names: left out where they lie,
// one with the plain capture view where none of them lies on the screen, and
// its changes counted in a view of its own.
TEST(Compositor, AViewWithoutSomeWindowsLeavesThemOut) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 1},
                                      {"displayID": 2, "bounds": [800, 0, 400, 300], "scale": 1}]})");
  auto &c = Compositor::shared();
  auto green = colourWindow({100, 100, 200, 200}, Color::sRGB(0, 1, 0, 1));
  auto red = colourWindow({150, 250, 100, 100}, Color::sRGB(1, 0, 0, 1)); // global (150, 250), over the green one
  red->setSharingType(os::SharingType::None);
  auto elsewhere = colourWindow({900, 500, 100, 50}, Color::sRGB(0, 0, 1, 1)); // on screen 2
  settle();
  auto at = [](const headless::ScreenImage &image, int x, int y) {
    const uint8_t *p = image.pixels.data() + y * image.stride + x * 4;
    return std::vector<int>{p[2], p[1], p[0]};
  };
  auto plain = c.image(1, ViewKind::Capture);
  EXPECT_EQ(at(*plain, 160, 320), (std::vector<int>{255, 0, 0})) << "sharing type none is captured";
  EXPECT_EQ(c.image(1, ViewKind::Capture, {elsewhere->windowNumber()}), plain) << "nothing to leave out here";
  auto without = c.image(1, ViewKind::Capture, {red->windowNumber(), elsewhere->windowNumber()});
  EXPECT_NE(without->view, plain->view);
  EXPECT_EQ(at(*without, 160, 320), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(at(*c.image(1, ViewKind::Local), 160, 320), (std::vector<int>{255, 0, 0}));
  // A change beneath the window left out: its view moves on and says where.
  green->setBackgroundColor(Color::sRGB(0, 0, 1, 1));
  settle();
  auto next = c.image(1, ViewKind::Capture, {red->windowNumber()});
  EXPECT_EQ(next->view, without->view);
  EXPECT_GT(next->serial, without->serial);
  EXPECT_EQ(at(*next, 160, 320), (std::vector<int>{0, 0, 255}));
  auto changed = c.changes(1, next->view, without->serial, next->serial);
  ASSERT_TRUE(changed);
  EXPECT_FALSE(changed->empty());
  EXPECT_FALSE(c.changes(1, next->view + 1000, without->serial, next->serial)) << "a view the screen lacks";
}

// Capture threads compose while the main thread moves windows about; the
// last images match a full composition.
TEST(Compositor, ComposesOnOtherThreadsWhileWindowsChange) {
  oneScreen();
  legacyCapture();
  vt::test::runHost([] {
    std::shared_ptr<os::Window> a, b;
    vt::test::onMain([&] {
      a = colourWindow({100, 100, 300, 200}, Color::sRGB(1, 0, 0, 1));
      b = colourWindow({200, 150, 300, 200}, Color::sRGB(0, 0, 1, 0.5));
      b->setSharingType(os::SharingType::None);
    });
    std::atomic<bool> stop{false};
    std::vector<std::thread> streams;
    const std::vector<int64_t> none, withoutA{a->windowNumber()};
    const std::pair<ViewKind, const std::vector<int64_t> *> views[] = {
        {ViewKind::Local, &none}, {ViewKind::Capture, &none}, {ViewKind::Local, &none}, {ViewKind::Capture, &withoutA}};
    for (auto [kind, excluding] : views) {
      streams.emplace_back([&stop, kind, excluding] {
        uint64_t last = 0, view = 0;
        while (!stop) {
          auto image = Compositor::shared().image(1, kind, *excluding);
          ASSERT_TRUE(image);
          if (image->view == view) {
            EXPECT_GE(image->serial, last);
          }
          last = image->serial;
          view = image->view;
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
    // The view without `a` is what the capture view shows once `a` is gone.
    auto withoutAImage = Compositor::shared().image(1, ViewKind::Capture, withoutA);
    vt::test::onMain([&] { a->orderOut(); });
    auto reference = vt::test::screenShot(0, 1);
    EXPECT_TRUE(std::equal(reference.pixels.begin(), reference.pixels.end(), withoutAImage->pixels.data()));
    vt::test::onMain([&] {
      a.reset();
      b.reset();
    });
  });
}

} // namespace
