// Windows: made from a content rectangle and a style mask, ordered on the
// screen by level and then by the order in which they came to the front,
// drawn with their content views and composed onto the screens.
//
// Geometry is in window coordinates: points, origin at the bottom-left of the
// main screen, y up.
//
// Threads:    the main thread only; the last reference may go on another
//             thread, and the window then goes away on the main thread.
// Failures:   none reported; keyWindow answers null without a key window.
// Ownership:  shared_ptr: a window holds its content view; the delegate is
//             held weakly; a window taken off screen lives while it is held.
// Exceptions: none; nothing is thrown across these calls, and a delegate
//             must not throw.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>

#include "os/geometry.h"
#include "os/gfx.h"
#include "os/view.h"

#pragma GCC visibility push(default)

namespace os {

class Screen;
class View;
class Window;

namespace WindowStyle {
inline constexpr uint64_t Borderless = 0;
inline constexpr uint64_t Titled = 1 << 0;
inline constexpr uint64_t Closable = 1 << 1;
inline constexpr uint64_t Miniaturizable = 1 << 2;
inline constexpr uint64_t Resizable = 1 << 3;
inline constexpr uint64_t FullSizeContentView = 1 << 15;
} // namespace WindowStyle

// Levels; a higher level lies above a lower one. The shielding level comes
// from os::displays::shieldingWindowLevel() and lies above all of these.
namespace WindowLevel {
inline constexpr int64_t Normal = 0;
inline constexpr int64_t Floating = 3;
inline constexpr int64_t ModalPanel = 8;
inline constexpr int64_t Status = 25;
inline constexpr int64_t PopUpMenu = 101;
inline constexpr int64_t ScreenSaver = 1000;
} // namespace WindowLevel

// Collection behaviour bits: how the window takes part in desktop spaces.
namespace CollectionBehavior {
inline constexpr uint64_t Default = 0;
inline constexpr uint64_t CanJoinAllSpaces = 1 << 0;
inline constexpr uint64_t MoveToActiveSpace = 1 << 1;
inline constexpr uint64_t Managed = 1 << 2;
inline constexpr uint64_t Transient = 1 << 3;
inline constexpr uint64_t Stationary = 1 << 4;
inline constexpr uint64_t FullScreenPrimary = 1 << 7;
inline constexpr uint64_t FullScreenAuxiliary = 1 << 8;
} // namespace CollectionBehavior

enum class BackingStore : int32_t { Retained = 0, Nonretained = 1, Buffered = 2 };

// How other processes may read the window's content. None keeps it from the
// window server's image calls of other processes; the capture framework
// still shows the window (a content filter leaves it out; see capture.h).
enum class SharingType : int32_t { None = 0, ReadOnly = 1, ReadWrite = 2 };

enum class TitleVisibility : int32_t { Visible = 0, Hidden = 1 };

class WindowDelegate {
public:
  virtual ~WindowDelegate() = default;
  // Asked when the user clicks the close button; the window closes only on true.
  virtual bool windowShouldClose(Window &sender) {
    (void)sender;
    return true;
  }
};

class Window : public std::enable_shared_from_this<Window> {
public:
  // A window whose content area is `contentRect`, relative to the origin
  // (bottom-left corner) of `screen`, or of the main screen without one: a
  // rectangle at (0, 0) on a screen lies at that screen's bottom-left. The
  // frame adds the title bar of a titled window unless the content view is
  // full size. `screen` is also the window's screen while the window lies on
  // none. Not yet on screen. Let go on another thread, the window goes away
  // on the main thread.
  static std::shared_ptr<Window> create(gfx::Rect contentRect, uint64_t styleMask, BackingStore backing,
                                        bool defer, std::shared_ptr<Screen> screen = nullptr);
  ~Window();
  Window(const Window &) = delete;
  Window &operator=(const Window &) = delete;

  // The window server's number of the window (a capture window's windowID).
  int64_t windowNumber() const;
  uint64_t styleMask() const;
  BackingStore backingType() const;

  gfx::Rect frame() const;
  // Moves and resizes the window; the content view follows. `display` asks
  // for the window to be drawn at once rather than with the next display pass.
  void setFrame(gfx::Rect frame, bool display);
  void setFrameOrigin(gfx::Point origin);
  gfx::Rect contentRectForFrameRect(gfx::Rect frame) const;
  gfx::Rect frameRectForContentRect(gfx::Rect content) const;
  // Centres the window on its screen: horizontally exactly, vertically a
  // little above the middle.
  void center();
  // The screen that holds the largest part of the window, else the one it was
  // made for, else the main screen.
  std::shared_ptr<Screen> screen() const;

  const std::string &title() const;
  void setTitle(const std::string &title);
  TitleVisibility titleVisibility() const;
  void setTitleVisibility(TitleVisibility visibility);
  bool titlebarAppearsTransparent() const;
  void setTitlebarAppearsTransparent(bool transparent);
  bool isMovableByWindowBackground() const;
  void setMovableByWindowBackground(bool movable);
  bool isReleasedWhenClosed() const;
  void setReleasedWhenClosed(bool released);

  // The appearance set on the window (none: the system's, which is Aqua).
  std::optional<Appearance> appearance() const;
  void setAppearance(std::optional<Appearance> appearance);
  Appearance effectiveAppearance() const { return appearance().value_or(Appearance::Aqua); }

  // The colour that fills the window behind its content view; by default the
  // window background of the effective appearance.
  gfx::Color backgroundColor() const;
  void setBackgroundColor(const gfx::Color &color);
  bool isOpaque() const;
  void setOpaque(bool opaque);
  bool hasShadow() const;
  void setHasShadow(bool shadow);

  int64_t level() const;
  void setLevel(int64_t level);
  SharingType sharingType() const;
  void setSharingType(SharingType type);
  bool ignoresMouseEvents() const;
  void setIgnoresMouseEvents(bool ignores);
  uint64_t collectionBehavior() const;
  void setCollectionBehavior(uint64_t behavior);

  std::shared_ptr<WindowDelegate> delegate() const;
  void setDelegate(std::weak_ptr<WindowDelegate> delegate);

  const std::shared_ptr<View> &contentView() const;
  // Makes `view` the content view, sized to fill the content area.
  void setContentView(std::shared_ptr<View> view);

  // Brings the window to the front of its level without activating the
  // application and without making it key.
  void orderFrontRegardless();
  // Brings it to the front of its level and makes it the key window.
  void makeKeyAndOrderFront();
  void makeKeyWindow();
  // Takes the window off the screen; another window may become key.
  void orderOut();
  // Takes the window off the screen for good (the delegate is not asked).
  void close();
  // What the close button does: asks the delegate, closes on yes.
  void performClose();

  bool isVisible() const;
  bool isKeyWindow() const;
  // Borderless windows never become key; titled ones do.
  bool canBecomeKeyWindow() const { return (styleMask() & WindowStyle::Titled) != 0; }

  // The key window, or null.
  static std::shared_ptr<Window> keyWindow();

  // Converts between a point of the global display space and this window's
  // own coordinates (origin at its bottom-left, y up).
  gfx::Point convertPointFromDisplay(gfx::Point global) const;
  gfx::Point convertPointToDisplay(gfx::Point local) const;

  struct Impl;

private:
  Window(gfx::Rect contentRect, uint64_t styleMask, BackingStore backing);
  std::unique_ptr<Impl> impl_;
};

} // namespace os

#pragma GCC visibility pop
