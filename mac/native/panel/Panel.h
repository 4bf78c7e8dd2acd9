// The host panel: the host application's main window, built from the host's
// texts and callbacks in one of two layouts, updated live, and reporting the
// user's clicks through the callbacks. One process-wide instance; it is also
// the window's delegate.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "os/controls.h"
#include "os/gfx.h"
#include "os/window.h"
#include "panel/Rows.h"

namespace vt {

class Panel : public os::WindowDelegate, public std::enable_shared_from_this<Panel> {
public:
  using Callback = void (*)(void);
  using ToggleCallback = void (*)(int32_t);

  // The texts and flags that the standard layout is built from.
  struct Standard {
    std::string title, company, bigLabel, bigValue, subLabel, subValue, copyLabel, rowsTitle, footer;
    bool hasToggle = false, toggleOnline = false, hasOptions = false;
    Callback onRefresh = nullptr;
  };
  // The texts that the guided layout is built from.
  struct Guided {
    std::string title, company, instruction, idLabel, idValue, pwLabel, pwValue, copyLabel, permsLabel, quitLabel,
        footer;
    Callback onRefresh = nullptr;
  };

  static Panel &shared();

  // Calling thread: what a show stores before it posts its build.
  void storeStandard(const std::string &text, Callback quit, ToggleCallback toggled, Callback options,
                     Callback refresh);
  void storeGuided(const std::string &text, Callback quit, Callback refresh);

  // Main thread: build a new window in a layout and bring it to the front.
  void show(const Standard &layout);
  void showGo(const Guided &layout);

  // Main thread: the live updates. A value whose view does not exist is
  // dropped.
  void setToggle(bool online);
  void setStatus(const std::string &text, int32_t status);
  void setPassword(const std::string &text);
  void setCopyText(const std::string &text);
  void setRows(const std::vector<Row> &rows);

  // Main thread: the actions of the buttons, the switch and the close button.
  bool windowShouldClose(os::Window &sender) override;
  void doCopy();
  void doQuit();
  void doPermissions();
  void doToggle(os::SegmentedControl &sender);
  void doOptions();
  void doRefresh();

  // sRGB 139, 154, 255: headings and the main value.
  static const os::gfx::Color &accent();
  // White at 0.55: captions.
  static const os::gfx::Color &muted();
  // White at 0.92: values.
  static const os::gfx::Color &ink();
  // The colour of a status code: 1 green, 2 blue, 3 red, anything else amber.
  static os::gfx::Color color(int32_t status);
  // The bundle's "logo.svg" in its own colours, else the application's icon;
  // loaded anew on every call. Null when there is neither.
  static std::shared_ptr<os::gfx::Image> loadLogo();

  // Main thread only.
  std::shared_ptr<os::Window> window;
  std::shared_ptr<os::View> statusDot;       // made by the first use, kept for good
  std::shared_ptr<os::TextField> statusText; // made by the first use, kept for good
  std::shared_ptr<os::View> rowsCard;
  std::shared_ptr<os::View> rowsBox;
  std::weak_ptr<os::SegmentedControl> toggle;
  std::weak_ptr<os::TextField> pwValueLabel;

  // Written by shows on the host's threads and read by the actions on the
  // main thread; guarded by `lock`, which is never held while a callback runs.
  std::mutex lock;
  std::string copyText;
  Callback onQuit = nullptr;
  ToggleCallback onToggle = nullptr;
  Callback onOptions = nullptr;
  Callback onRefresh = nullptr;

private:
  void makeStatusViews();
  // The status dot and line moved into `parent` and reset to amber.
  void placeStatus(os::View &parent, os::gfx::Rect dot, os::gfx::Rect line, double fontSize);
  // A glass button with a text label, or with a symbol of its own size.
  std::shared_ptr<os::Button> button(os::gfx::Rect frame, const std::string &label, void (Panel::*action)());
  std::shared_ptr<os::Button> symbolButton(os::gfx::Rect frame, const std::string &symbol, double size,
                                           void (Panel::*action)());
  // Makes `made` the panel's window and brings it to the front.
  void present(const std::shared_ptr<os::Window> &made);
  // A callback field, read under `lock`.
  template <class F> F read(F Panel::*field);
};

} // namespace vt
