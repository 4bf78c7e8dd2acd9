// Drawing and composing a 5K screen (2560 x 1440 points at scale 2): a
// full-screen window with the panel's gradient background and a label, three
// panel windows with cards, labels and glass buttons, and a translucent
// banner. The baseline is a memcpy of the screen's bytes, measured in the
// same iterations; "ratio" is the measured time over the memcpy's.
//
//   FirstDrawAndComposition    every window drawn for the first time, then the
//                              local view composed in full ("draw_ms": the
//                              drawing part)
//   RecomposeAfterLabelChange  one label's text changed: that label redrawn,
//                              its rectangle recomposed
//   RecomposeWhileHeld         the same while a consumer holds each image
//                              until the next, as a capture stream does: the
//                              view's other buffer catches up instead
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "composition/compositor.h"
#include "measure.h"
#include "os/controls.h"
#include "os/window.h"
#include "panel/CardView.h"
#include "panel/GlassButton.h"
#include "panel/GradientBackground.h"
#include "panel/Panel.h"
#include "vtos.h"

namespace {

using vt::bench::measure;
using Clock = std::chrono::steady_clock;
using os::gfx::Rect;

constexpr os::displays::DisplayID kScreen = 1;

struct Scene {
  std::vector<std::shared_ptr<os::Window>> windows;
  std::shared_ptr<os::TextField> label; // on the full-screen window

  void build() {
    auto full = os::Window::create({0, 0, 2560, 1440}, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
    full->setContentView(std::make_shared<vt::GradientBackground>(Rect{0, 0, 2560, 1440}));
    label = os::TextField::labelWithString("Bereit für Verbindungen");
    label->setFrame({200, 200, 400, 20});
    label->setFont(os::gfx::Font::system(13));
    label->setTextColor(vt::Panel::ink());
    full->contentView()->addSubview(label);
    full->orderFrontRegardless();
    windows.push_back(full);
    for (int i = 0; i < 3; ++i) {
      auto w = os::Window::create({300.0 + 600 * i, 500, 560, 416},
                                  os::WindowStyle::Titled | os::WindowStyle::Closable |
                                      os::WindowStyle::FullSizeContentView,
                                  os::BackingStore::Buffered, false);
      w->setTitlebarAppearsTransparent(true);
      auto content = std::make_shared<vt::GradientBackground>(Rect{0, 0, 560, 416});
      w->setContentView(content);
      auto card = std::make_shared<vt::CardView>(Rect{24, 74, 512, 232});
      content->addSubview(card);
      auto value = os::TextField::labelWithString("123 456 789");
      value->setFrame({16, 132, 480, 40});
      value->setFont(os::gfx::Font::monospacedSystem(30, os::gfx::FontWeight::Bold));
      value->setTextColor(vt::Panel::accent());
      value->setAlignment(os::gfx::TextAlignment::Center);
      card->addSubview(value);
      auto copy = std::make_shared<vt::GlassButton>(Rect{181, 80, 150, 32});
      copy->setLabel("ID kopieren");
      card->addSubview(copy);
      w->orderFrontRegardless();
      windows.push_back(w);
    }
    auto banner = os::Window::create({930, 1398, 700, 34}, 0, os::BackingStore::Buffered, false);
    banner->setOpaque(false);
    banner->setBackgroundColor(os::gfx::Color::sRGB(20 / 255.0, 30 / 255.0, 60 / 255.0, 0.96));
    banner->setLevel(os::WindowLevel::ScreenSaver);
    auto text = os::TextField::labelWithString("Ein Techniker ist verbunden");
    text->setFrame({0, 0, 700, 34});
    text->setAlignment(os::gfx::TextAlignment::Center);
    banner->contentView()->addSubview(text);
    banner->orderFrontRegardless();
    windows.push_back(banner);
  }

  void tearDown() {
    for (auto &w : windows) w->close();
    windows.clear();
    label.reset();
    commit();
  }

  // The display pass (on this, the main thread, the control API runs it at once).
  static void commit() { vtos_free(vtos_windows_json()); }
};

void configure() {
  vtos_configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 2560, 1440], "scale": 2}]})");
}

void FirstDrawAndComposition(benchmark::State &state) {
  configure();
  Scene scene;
  double drawSeconds = 0;
  int64_t count = 0;
  measure(
      state,
      [&](int64_t) {
        scene.tearDown();
        scene.build();
      },
      [&](int64_t) {
        auto t0 = Clock::now();
        Scene::commit();
        drawSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        ++count;
        auto image = headless::Compositor::shared().image(kScreen, headless::ViewKind::Local);
        benchmark::DoNotOptimize(image->pixels.data());
      });
  if (count) state.counters["draw_ms"] = drawSeconds / double(count) * 1e3; // of work_ms
  scene.tearDown();
}

void RecomposeAfterLabelChange(benchmark::State &state) {
  configure();
  Scene scene;
  scene.build();
  Scene::commit();
  headless::Compositor::shared().image(kScreen, headless::ViewKind::Local);
  measure(
      state, [](int64_t) {},
      [&](int64_t i) {
        scene.label->setStringValue(i % 2 ? "Bereit für Verbindungen" : "Verbunden mit Technik");
        Scene::commit();
        auto image = headless::Compositor::shared().image(kScreen, headless::ViewKind::Local);
        benchmark::DoNotOptimize(image->pixels.data());
      });
  scene.tearDown();
}

void RecomposeWhileHeld(benchmark::State &state) {
  configure();
  Scene scene;
  scene.build();
  Scene::commit();
  auto held = headless::Compositor::shared().image(kScreen, headless::ViewKind::Local);
  measure(
      state, [](int64_t) {},
      [&](int64_t i) {
        scene.label->setStringValue(i % 2 ? "Bereit für Verbindungen" : "Verbunden mit Technik");
        Scene::commit();
        auto image = headless::Compositor::shared().image(kScreen, headless::ViewKind::Local);
        benchmark::DoNotOptimize(image->pixels.data());
        held = image; // kept, as a stream keeps its last frame
      });
  held.reset();
  scene.tearDown();
}

} // namespace

BENCHMARK(FirstDrawAndComposition)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(RecomposeAfterLabelChange)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(RecomposeWhileHeld)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
