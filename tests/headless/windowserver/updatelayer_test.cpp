// Layer-backed views are drawn as on the platform: updateLayer runs in place
// of drawRect, and only for a view whose wantsUpdateLayer is true.
#include <gtest/gtest.h>

#include "os/view.h"
#include "os/window.h"
#include "support/desk.h"
#include "support/host.h"

namespace {

using os::gfx::Rect;

// Counts which of its two drawing methods the display pass calls. The test puts one such view in a
// window for each value of wantsUpdateLayer, has the window drawn and expects the one method to
// have run and the other not at all.
class Counted : public os::View {
public:
  Counted(Rect frame, bool wants) : View(frame), wants_(wants) { setWantsLayer(true); }
  bool wantsUpdateLayer() const override { return wants_; }
  void updateLayer() override { ++updates; }
  void drawRect(Rect) override { ++draws; }
  int updates = 0, draws = 0;

private:
  bool wants_;
};

TEST(LayerBackedView, UpdateLayerRunsInPlaceOfDrawRectOnlyWhenTheViewWantsIt) {
  for (bool wants : {false, true}) {
    SCOPED_TRACE(wants ? "wants updateLayer" : "draws itself");
    vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 400, 300], "scale": 1}]})");
    auto window = os::Window::create({0, 0, 400, 300}, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
    auto content = std::make_shared<os::View>(Rect{0, 0, 400, 300});
    auto view = std::make_shared<Counted>(Rect{20, 20, 100, 50}, wants);
    content->addSubview(view);
    window->setContentView(content);
    window->orderFrontRegardless();
    // Taking the picture makes the pass draw the window, so the counters are read after it. They
    // are compared with 0 only, as the number of calls is left open.
    vt::test::screenShot(0, 0); // drawn
    EXPECT_EQ(view->updates > 0, wants);
    EXPECT_EQ(view->draws > 0, !wants);
    window->close();
  }
}

} // namespace
