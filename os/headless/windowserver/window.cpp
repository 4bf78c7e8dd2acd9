#include "os/window.h"

#include <atomic>
#include <cmath>

#include "app/mainloop.h"
#include "app/utf8.h"
#include "app/violations.h"
#include "os/dispatch.h"
#include "os/screen.h"
#include "os/view.h"
#include "windowserver/windowserver.h"

namespace os {

namespace {
std::atomic<int64_t> nextNumber{1};

gfx::Rect contentFrame(gfx::Rect frame, uint64_t style) {
  if ((style & WindowStyle::Titled) && !(style & WindowStyle::FullSizeContentView))
    frame.size.height = std::max(0.0, frame.size.height - Window::titleBarHeight);
  return frame;
}
} // namespace

std::shared_ptr<Window> Window::create(gfx::Rect contentRect, uint64_t styleMask, BackingStore backing, bool,
                                       std::shared_ptr<Screen> screen) {
  headless::MainThreadOnly check;
  // Windows belong to the main thread. Letting the last reference go elsewhere
  // is an error there; it is reported, and the window still goes away on the
  // main thread so that the desktop stays whole.
  std::shared_ptr<Window> window(new Window(Token{}, contentRect, styleMask, backing), [](Window *w) {
    if (headless::onMainThread()) {
      delete w;
      return;
    }
    headless::Violations::mainThread().record("os::Window::~Window", "main thread only, called on another thread");
    headless::MainLoop::shared().postWork([w] { delete w; });
  });
  headless::WindowServer::shared().add(*window, screen ? screen->deviceDescription().screenNumber : 0);
  return window;
}

Window::Window(Token, gfx::Rect contentRect, uint64_t styleMask, BackingStore backing)
    : number_(nextNumber++), styleMask_(styleMask), backing_(backing) {
  frame_ = frameRectForContentRect(contentRect);
  setContentView(std::make_shared<View>());
}

Window::~Window() {
  if (contentView_) contentView_->setWindow(nullptr);
  headless::WindowServer::shared().remove(*this);
}

gfx::Rect Window::contentRectForFrameRect(gfx::Rect frame) const { return contentFrame(frame, styleMask_); }

gfx::Rect Window::frameRectForContentRect(gfx::Rect content) const {
  if ((styleMask_ & WindowStyle::Titled) && !(styleMask_ & WindowStyle::FullSizeContentView))
    content.size.height += titleBarHeight;
  return content;
}

void Window::setFrame(gfx::Rect frame, bool) {
  headless::MainThreadOnly check;
  if (frame == frame_) return;
  gfx::Size old = contentRectForFrameRect(frame_).size;
  frame_ = frame;
  if (contentRectForFrameRect(frame).size != old) layoutContentView();
  changed();
}

void Window::setFrameOrigin(gfx::Point origin) { setFrame({origin, frame_.size}, true); }

void Window::layoutContentView() {
  redrawAll();
  if (!contentView_) return;
  auto content = contentRectForFrameRect(frame_);
  contentView_->setFrame({{0, 0}, content.size});
}

void Window::center() {
  headless::MainThreadOnly check;
  auto where = screen();
  if (!where) return;
  gfx::Rect area = where->frame();
  // Horizontally in the middle; vertically with more room below than above.
  double x = std::round(area.minX() + (area.width() - frame_.width()) / 2);
  double y = std::round(area.minY() + (area.height() - frame_.height()) * 0.6);
  setFrameOrigin({x, y});
}

std::shared_ptr<Screen> Window::screen() const {
  auto space = headless::DisplaySpace::current();
  if (auto s = headless::WindowServer::shared().screenOf(*this, space)) return headless::screenObject(*s, space);
  return nullptr;
}

void Window::setTitle(const std::string &title) {
  headless::MainThreadOnly check;
  auto text = headless::checkedUTF8(title);
  if (text == title_) return;
  title_ = std::move(text);
  redrawAll();
}

void Window::setTitleVisibility(TitleVisibility visibility) {
  headless::MainThreadOnly check;
  titleVisibility_ = visibility;
  redrawAll();
}

void Window::setTitlebarAppearsTransparent(bool transparent) {
  headless::MainThreadOnly check;
  titlebarTransparent_ = transparent;
  redrawAll();
}

void Window::setAppearance(std::optional<Appearance> appearance) {
  headless::MainThreadOnly check;
  appearance_ = appearance;
  redrawAll();
}

gfx::Color Window::backgroundColor() const {
  if (backgroundColor_) return *backgroundColor_;
  // The window background of the appearance.
  return effectiveAppearance() == Appearance::DarkAqua ? gfx::Color::white(50 / 255.0, 1)
                                                        : gfx::Color::white(236 / 255.0, 1);
}

void Window::setBackgroundColor(const gfx::Color &color) {
  headless::MainThreadOnly check;
  backgroundColor_ = color;
  redrawAll();
}

void Window::setOpaque(bool opaque) {
  headless::MainThreadOnly check;
  opaque_ = opaque;
  changed();
}

void Window::setLevel(int64_t level) {
  headless::MainThreadOnly check;
  if (level == level_) return;
  level_ = level;
  headless::WindowServer::shared().levelChanged(*this);
}

void Window::setSharingType(SharingType type) {
  headless::MainThreadOnly check;
  sharingType_ = type;
  changed();
}

void Window::setContentView(std::shared_ptr<View> view) {
  headless::MainThreadOnly check;
  if (view == contentView_) return;
  if (contentView_) contentView_->setWindow(nullptr);
  contentView_ = std::move(view);
  if (contentView_) {
    contentView_->removeFromSuperview();
    contentView_->setWindow(this);
    contentView_->setFrame({{0, 0}, contentRectForFrameRect(frame_).size});
  }
  redrawAll();
}

void Window::orderFrontRegardless() {
  headless::MainThreadOnly check;
  headless::WindowServer::shared().orderFront(*this);
}

void Window::makeKeyAndOrderFront() {
  headless::MainThreadOnly check;
  headless::WindowServer::shared().orderFront(*this);
  makeKeyWindow();
}

void Window::makeKeyWindow() {
  headless::MainThreadOnly check;
  if (canBecomeKeyWindow() && isVisible()) headless::WindowServer::shared().makeKey(this);
}

void Window::orderOut() {
  headless::MainThreadOnly check;
  headless::WindowServer::shared().orderOut(*this);
}

void Window::close() {
  headless::MainThreadOnly check;
  orderOut();
}

void Window::performClose() {
  headless::MainThreadOnly check;
  if (auto d = delegate())
    if (!d->windowShouldClose(*this)) return;
  close();
}

bool Window::isVisible() const { return headless::WindowServer::shared().isVisible(*this); }
bool Window::isKeyWindow() const { return headless::WindowServer::shared().keyWindow() == this; }

std::shared_ptr<Window> Window::keyWindow() {
  auto *key = headless::WindowServer::shared().keyWindow();
  return key ? key->shared_from_this() : nullptr;
}

gfx::Point Window::convertPointFromDisplay(gfx::Point global) const {
  auto p = headless::DisplaySpace::current().toWindow(global);
  return {p.x - frame_.minX(), p.y - frame_.minY()};
}

gfx::Point Window::convertPointToDisplay(gfx::Point local) const {
  return headless::DisplaySpace::current().toGlobal(gfx::Point{local.x + frame_.minX(), local.y + frame_.minY()});
}

void Window::changed(std::source_location where) {
  headless::MainThreadOnly check(where); // the inline setters report through here
  headless::WindowServer::shared().changed(*this, false);
}
void Window::redrawAll() {
  headless::MainThreadOnly check;
  headless::WindowServer::shared().changed(*this, true);
}

} // namespace os
