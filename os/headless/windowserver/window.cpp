/*
 * Keeps the state of each window and passes what happens to it on to the window server, which owns
 * the stacking order, visibility and the key window. A setter checks the thread, stores the value
 * and then reports either a change that leaves the window's drawing valid or one that needs all of
 * it drawn again; the server gathers these reports into a later display pass. Frames are in window
 * coordinates, and the content area is derived from the frame and the style mask. A window is made
 * through `create`, which registers it with the server, and its destructor takes it off again.
 */
#include "os/window.h"

#include "app/activation.h"

#include <atomic>
#include <cmath>

#include "app/mainloop.h"
#include "app/utf8.h"
#include "app/violations.h"
#include "os/dispatch.h"
#include "os/screen.h"
#include "os/view.h"
#include "toolkit/viewimpl.h"
#include "windowserver/chrome.h"
#include "windowserver/windowserver.h"

namespace os {

struct Window::Impl {
  Impl(int64_t n, uint64_t style, BackingStore b) : number(n), styleMask(style), backing(b) {}
  int64_t number;
  uint64_t styleMask;
  BackingStore backing;
  gfx::Rect frame;
  std::string title;
  TitleVisibility titleVisibility = TitleVisibility::Visible;
  bool titlebarTransparent = false;
  bool movableByBackground = false;
  bool releasedWhenClosed = true;
  std::optional<Appearance> appearance;
  // Empty until a colour is set; `backgroundColor()` then answers with the default of the
  // appearance.
  std::optional<gfx::Color> backgroundColor;
  bool opaque = true;
  bool shadow = true;
  int64_t level = WindowLevel::Normal;
  SharingType sharingType = SharingType::ReadOnly;
  bool ignoresMouse = false;
  uint64_t collectionBehavior = CollectionBehavior::Default;
  // Weak, so the window does not keep its delegate alive; `delegate()` gives null once it is gone.
  std::weak_ptr<WindowDelegate> delegate;
  std::shared_ptr<View> contentView;
};

namespace {
// Starts at 1 because the server uses 0 as the number of no key window. Numbers are not reused.
std::atomic<int64_t> nextNumber{1};

// Something the desktop lists or draws changed.
void changed(Window &window) { headless::WindowServer::shared().changed(window, false); }
// Everything the window draws changed.
void redrawAll(Window &window) { headless::WindowServer::shared().changed(window, true); }

// Keeps the content view filling the content area.
void layoutContentView(Window &window) {
  // Asked for even without a content view, since the window draws more than that view.
  redrawAll(window);
  if (!window.contentView()) return;
  auto content = window.contentRectForFrameRect(window.frame());
  window.contentView()->setFrame({{0, 0}, content.size});
}

// Only the height shrinks: the origin is the lower left corner and the title bar lies at the top.
// A titled frame lower than the bar gives height 0, and for such a frame `frameRectForContentRect`
// does not lead back to the original.
gfx::Rect contentFrame(gfx::Rect frame, uint64_t style) {
  if ((style & WindowStyle::Titled) && !(style & WindowStyle::FullSizeContentView))
    frame.size.height = std::max(0.0, frame.size.height - headless::chrome::kTitleBarHeight);
  return frame;
}
} // namespace

std::shared_ptr<Window> Window::create(gfx::Rect contentRect, uint64_t styleMask, BackingStore backing, bool,
                                       std::shared_ptr<Screen> screen) {
  headless::MainThreadOnly check;
  // The rectangle is relative to the screen's origin; window coordinates
  // have theirs at the main screen's.
  if (screen) {
    // For a screen whose frame starts at (1440, 0), a content origin of (100, 50) becomes (1540,
    // 50).
    gfx::Rect origin = screen->frame();
    contentRect.origin.x += origin.minX();
    contentRect.origin.y += origin.minY();
  }
  // Windows belong to the main thread. Letting the last reference go elsewhere
  // is an error there; it is reported, and the window still goes away on the
  // main thread so that the desktop stays whole.
  std::shared_ptr<Window> window(new Window(contentRect, styleMask, backing), [](Window *w) {
    if (headless::onMainThread()) {
      delete w;
      return;
    }
    headless::Violations::mainThread().record("os::Window::~Window", "main thread only, called on another thread");
    // The reference count is already zero here, so this work is the sole owner of `w`. Until it
    // runs, the server still lists the window.
    headless::MainLoop::shared().postWork([w] { delete w; });
  });
  // Registered only once it is fully built, since the server reads its frame and title at once.
  // The display number is a fallback for a window that lies on no screen; 0 means none was given.
  headless::WindowServer::shared().add(*window, screen ? screen->deviceDescription().screenNumber : 0);
  return window;
}

Window::Window(gfx::Rect contentRect, uint64_t styleMask, BackingStore backing)
    : impl_(std::make_unique<Impl>(nextNumber++, styleMask, backing)) {
  // The order matters: `impl_` must hold the style mask before the frame is computed, and the
  // frame must be known before `setContentView` sizes the view by it.
  impl_->frame = frameRectForContentRect(contentRect);
  setContentView(std::make_shared<View>());
}

Window::~Window() {
  // Others may hold the view longer than the window lives, so its link to the window is cut first.
  // The server then finds its record by the window number, which is still readable in the
  // destructor's body.
  if (impl_->contentView) headless::setWindowOf(*impl_->contentView, nullptr);
  headless::WindowServer::shared().remove(*this);
}

int64_t Window::windowNumber() const { return impl_->number; }
uint64_t Window::styleMask() const { return impl_->styleMask; }
BackingStore Window::backingType() const { return impl_->backing; }
gfx::Rect Window::frame() const { return impl_->frame; }
const std::string &Window::title() const { return impl_->title; }
TitleVisibility Window::titleVisibility() const { return impl_->titleVisibility; }
bool Window::titlebarAppearsTransparent() const { return impl_->titlebarTransparent; }
bool Window::isMovableByWindowBackground() const { return impl_->movableByBackground; }
bool Window::isReleasedWhenClosed() const { return impl_->releasedWhenClosed; }
std::optional<Appearance> Window::appearance() const { return impl_->appearance; }
bool Window::isOpaque() const { return impl_->opaque; }
bool Window::hasShadow() const { return impl_->shadow; }
int64_t Window::level() const { return impl_->level; }
SharingType Window::sharingType() const { return impl_->sharingType; }
bool Window::ignoresMouseEvents() const { return impl_->ignoresMouse; }
uint64_t Window::collectionBehavior() const { return impl_->collectionBehavior; }
std::shared_ptr<WindowDelegate> Window::delegate() const { return impl_->delegate.lock(); }
void Window::setDelegate(std::weak_ptr<WindowDelegate> delegate) {
  headless::MainThreadOnly check;
  impl_->delegate = std::move(delegate);
}
const std::shared_ptr<View> &Window::contentView() const { return impl_->contentView; }

// This and the similar setters below do not compare with the old value. Setting the same value
// again costs little, as requests made before the next display pass share that pass.
void Window::setMovableByWindowBackground(bool movable) {
  headless::MainThreadOnly check;
  impl_->movableByBackground = movable;
  changed(*this);
}

void Window::setReleasedWhenClosed(bool released) {
  headless::MainThreadOnly check;
  impl_->releasedWhenClosed = released;
  changed(*this);
}

void Window::setHasShadow(bool shadow) {
  headless::MainThreadOnly check;
  impl_->shadow = shadow;
  changed(*this);
}

void Window::setIgnoresMouseEvents(bool ignores) {
  headless::MainThreadOnly check;
  impl_->ignoresMouse = ignores;
  changed(*this);
}

void Window::setCollectionBehavior(uint64_t behavior) {
  headless::MainThreadOnly check;
  impl_->collectionBehavior = behavior;
  changed(*this);
}

gfx::Rect Window::contentRectForFrameRect(gfx::Rect frame) const { return contentFrame(frame, impl_->styleMask); }

// The bar is added above the content, so the origin stays the same. The condition must match the
// one in `contentFrame`, or content and frame sizes drift apart.
gfx::Rect Window::frameRectForContentRect(gfx::Rect content) const {
  if ((impl_->styleMask & WindowStyle::Titled) && !(impl_->styleMask & WindowStyle::FullSizeContentView))
    content.size.height += headless::chrome::kTitleBarHeight;
  return content;
}

// `display` changes nothing here: every change is drawn at once anyway.
void Window::setFrame(gfx::Rect frame, bool) {
  headless::MainThreadOnly check;
  if (frame == impl_->frame) return;
  // Taken before the new frame is stored, to tell a move from a resize. Moving a 400 by 300 window
  // from (0, 0) to (50, 50) keeps the content size, so the content is neither laid out nor drawn
  // again and the server only learns the new place.
  gfx::Size old = contentRectForFrameRect(impl_->frame).size;
  impl_->frame = frame;
  if (contentRectForFrameRect(frame).size != old) layoutContentView(*this);
  changed(*this);
}

void Window::setFrameOrigin(gfx::Point origin) { setFrame({origin, impl_->frame.size}, true); }

void Window::center() {
  headless::MainThreadOnly check;
  auto where = screen();
  if (!where) return;
  gfx::Rect area = where->frame();
  // Horizontally in the middle; vertically with more room below than above.
  double x = std::round(area.minX() + (area.width() - impl_->frame.width()) / 2);
  // On a screen 900 points high at y 0, a window 400 high has 500 points to spare: y is 300, which
  // leaves 200 above. A window 1000 high gets y -60 and sticks out at both ends. Rounding keeps
  // the origin on whole points.
  double y = std::round(area.minY() + (area.height() - impl_->frame.height()) * 0.6);
  setFrameOrigin({x, y});
}

std::shared_ptr<Screen> Window::screen() const {
  auto space = headless::DisplaySpace::current();
  // The server takes the screen that holds the largest part of the window, then the one given at
  // creation, then the first; null means there are no screens. The object is new at each call, so
  // compare display numbers, not pointers.
  if (auto s = headless::WindowServer::shared().screenOf(*this, space)) return headless::screenObject(*s, space);
  return nullptr;
}

void Window::setTitle(const std::string &title) {
  headless::MainThreadOnly check;
  auto text = headless::checkedUTF8(title);
  // Compared after the UTF-8 check, because the stored title went through it too.
  if (text == impl_->title) return;
  impl_->title = std::move(text);
  redrawAll(*this);
}

void Window::setTitleVisibility(TitleVisibility visibility) {
  headless::MainThreadOnly check;
  impl_->titleVisibility = visibility;
  redrawAll(*this);
}

void Window::setTitlebarAppearsTransparent(bool transparent) {
  headless::MainThreadOnly check;
  impl_->titlebarTransparent = transparent;
  redrawAll(*this);
}

void Window::setAppearance(std::optional<Appearance> appearance) {
  headless::MainThreadOnly check;
  impl_->appearance = appearance;
  redrawAll(*this);
}

gfx::Color Window::backgroundColor() const {
  // The default is worked out at each call and not stored. It is a grey of about 0.196 for the
  // dark appearance and 0.925 otherwise.
  if (impl_->backgroundColor) return *impl_->backgroundColor;
  // The window background of the appearance.
  return effectiveAppearance() == Appearance::DarkAqua ? gfx::Color::white(50 / 255.0, 1)
                                                        : gfx::Color::white(236 / 255.0, 1);
}

void Window::setBackgroundColor(const gfx::Color &color) {
  headless::MainThreadOnly check;
  impl_->backgroundColor = color;
  redrawAll(*this);
}

void Window::setOpaque(bool opaque) {
  headless::MainThreadOnly check;
  impl_->opaque = opaque;
  changed(*this);
}

void Window::setLevel(int64_t level) {
  headless::MainThreadOnly check;
  if (level == impl_->level) return;
  // Stored before the server is told, because the server sorts the shown windows by `level()`. An
  // unchanged level returned above, which saves the sort.
  impl_->level = level;
  headless::WindowServer::shared().levelChanged(*this);
}

void Window::setSharingType(SharingType type) {
  headless::MainThreadOnly check;
  impl_->sharingType = type;
  changed(*this);
}

void Window::setContentView(std::shared_ptr<View> view) {
  headless::MainThreadOnly check;
  // Also covers null replacing null. Going on with the same view would cut its link to the window
  // and lay it out for nothing.
  if (view == impl_->contentView) return;
  if (impl_->contentView) headless::setWindowOf(*impl_->contentView, nullptr);
  impl_->contentView = std::move(view);
  if (impl_->contentView) {
    // A view that sits inside another leaves it first, so that it is not in two trees; its window
    // is set only after that.
    impl_->contentView->removeFromSuperview();
    headless::setWindowOf(*impl_->contentView, this);
    impl_->contentView->setFrame({{0, 0}, contentRectForFrameRect(impl_->frame).size});
  }
  // During construction the server has no record of the window yet and ignores this; `create`
  // registers it afterwards.
  redrawAll(*this);
}

void Window::orderFrontRegardless() {
  headless::MainThreadOnly check;
  // The server's list of shown windows holds a shared pointer, so a shown window lives on without
  // other owners. The key window stays as it was.
  headless::WindowServer::shared().orderFront(*this);
}

// An application that the system did not activate brings its window
// forward among its own windows only, and the window does not become key.
void Window::makeKeyAndOrderFront() {
  headless::MainThreadOnly check;
  if (headless::activationWithheld()) return headless::WindowServer::shared().orderFrontBehindOthers(*this);
  // Must come before `makeKeyWindow`, which refuses a window that is not visible.
  headless::WindowServer::shared().orderFront(*this);
  makeKeyWindow();
}

void Window::makeKeyWindow() {
  headless::MainThreadOnly check;
  // Tested here as well because callers can reach this method directly. A refused request leaves
  // the present key window in place.
  if (headless::activationWithheld()) return;
  if (canBecomeKeyWindow() && isVisible()) headless::WindowServer::shared().makeKey(this);
}

void Window::orderOut() {
  headless::MainThreadOnly check;
  // The server lets go of its reference only after the next display pass, so this call does not
  // destroy the window. If it was the key window, the server chooses another one.
  headless::WindowServer::shared().orderOut(*this);
}

void Window::close() {
  headless::MainThreadOnly check;
  // The delegate is not asked here, unlike in `performClose`. The object stays usable for its
  // other owners and can be ordered front again.
  orderOut();
}

void Window::performClose() {
  headless::MainThreadOnly check;
  // The locked pointer keeps the delegate alive during the question. Without a delegate the window
  // closes.
  if (auto d = delegate())
    if (!d->windowShouldClose(*this)) return;
  close();
}

bool Window::isVisible() const { return headless::WindowServer::shared().isVisible(*this); }
bool Window::isKeyWindow() const { return headless::WindowServer::shared().keyWindow() == this; }

std::shared_ptr<Window> Window::keyWindow() {
  auto *key = headless::WindowServer::shared().keyWindow();
  // The server keeps a plain pointer to the key window; the caller gets a share in its ownership.
  return key ? key->shared_from_this() : nullptr;
}

gfx::Point Window::convertPointFromDisplay(gfx::Point global) const {
  // The y axis is flipped first, then the window's origin is subtracted. With a main screen 900
  // points high and a window at (200, 100), the global point (250, 700) is (250, 200) in window
  // coordinates and (50, 100) inside the window.
  auto p = headless::DisplaySpace::current().toWindow(global);
  return {p.x - impl_->frame.minX(), p.y - impl_->frame.minY()};
}

gfx::Point Window::convertPointToDisplay(gfx::Point local) const {
  // The same steps backwards: (50, 100) becomes (250, 200) and then (250, 700).
  return headless::DisplaySpace::current().toGlobal(
      gfx::Point{local.x + impl_->frame.minX(), local.y + impl_->frame.minY()});
}


} // namespace os
