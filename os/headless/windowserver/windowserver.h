// The window server: the windows on the desktop in their order (by level,
// then by when they came to the front), the key window, and the display pass
// that draws what changed and publishes the scene to the compositor.
//
// Main-thread only, except where a member says otherwise. The display pass
// runs as main-queue work, posted once whenever something needs it, so it
// follows the work that caused it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "composition/compositor.h"
#include "os/window.h"
#include "windowserver/backing.h"
#include "windowserver/space.h"

namespace headless {

// The windows of `after` (ids, back to front) that changed their order
// against the others of `before`: all those of both but the longest run that
// kept its relative order. Windows in only one of them are not counted.
std::vector<int64_t> movedWindows(const std::vector<int64_t> &before, const std::vector<int64_t> &after);

class WindowServer {
public:
  static WindowServer &shared();

  // Made, for the screen with that display id (0: none given).
  void add(os::Window &window, os::displays::DisplayID screen);
  void remove(os::Window &window); // going away
  // Shows the window at the front of its level; the server holds it while shown.
  void orderFront(os::Window &window);
  // As orderFront, but behind the other applications' windows of its level:
  // how an application that is not active brings a window forward.
  void orderFrontBehindOthers(os::Window &window);
  void orderOut(os::Window &window);
  void levelChanged(os::Window &window);
  bool isVisible(const os::Window &window) const;

  void makeKey(os::Window *window); // null: no key window
  os::Window *keyWindow() const { return key_; }

  // The shown windows, front to back.
  std::vector<std::shared_ptr<os::Window>> windowsFrontToBack() const;
  // Every window: the shown ones front to back, then the others.
  std::vector<os::Window *> allWindows() const;

  // Something the desktop lists changed; with `redraw`, all the window draws.
  void changed(os::Window &window, bool redraw);
  // A part of the window (its own coordinates) needs drawing.
  void displayNeeded(os::Window &window, os::gfx::Rect rect);
  // The display pass: draws what needs drawing and publishes the scene.
  void commit();

  // The screen a window belongs to, and the scale it is drawn at.
  std::optional<ScreenConfig> screenOf(const os::Window &window, const DisplaySpace &space) const;

  // Windows of other applications: a flat colour at a rectangle of the global
  // display space. Their clicks are counted.
  int64_t placeOther(os::gfx::Rect global, int64_t level);
  // Gives the other application's window `id` a new flat colour; false for
  // an id that is not such a window.
  bool recolourOther(int64_t id, const os::gfx::Color &colour);
  bool isOther(const os::Window &window) const;
  void countClick(const os::Window &window);

  // Any thread: what changed drawn and the windows described on the main
  // thread now, or the last description when the main thread cannot be
  // reached within its deadline (5 s).
  std::string windowsJson();
  int64_t clicks(int64_t window) const; // -1 for a window not of another application
  int64_t keyWindowNumber() const;

private:
  WindowServer();
  struct Record {
    os::Window *window = nullptr;
    bool other = false;
    os::displays::DisplayID screen = 0; // the one it was made for
    uint64_t stamp = 0; // when it last came to the front
    bool shown = false; // in shown_
    WindowBacking backing;
    bool published = false; // in the last scene
    WindowSnapshot last;
    ListedWindow listed; // as the compositor was last told
  };

  // Draws what the window needs, makes its snapshot (`last`) and adds what
  // changed on screen to `damage`.
  void draw(Record &rec, os::Window &window, const DisplaySpace &space, const Config &config, bool moves,
            std::vector<Damage> &damage);

  void schedule();
  void listWindows(); // tells the compositor which windows there are
  void sortShown();
  Record *record(const os::Window &window);
  const Record *record(const os::Window &window) const;
  void chooseKey();

  std::map<int64_t, Record> records_;
  std::vector<std::shared_ptr<os::Window>> shown_; // back to front
  std::vector<std::shared_ptr<os::Window>> releasing_; // let go after the display pass
  std::vector<std::shared_ptr<os::Window>> others_;    // other applications' windows, kept
  std::vector<int64_t> lastOrder_; // ids of the last scene, back to front
  std::shared_ptr<const Scene> scene_; // the last published
  std::unordered_map<int64_t, size_t> position_; // of each window in scene_
  Config lastConfig_;                  // what scene_ was made for
  std::unordered_set<int64_t> dirty_;  // windows to draw, with the order unchanged
  bool wholePass_ = true;              // the order or the screens changed: every window is looked at
  bool listDirty_ = true;              // the compositor's window list is out of date
  std::vector<Damage> pendingDamage_;
  uint64_t nextStamp_ = 0;
  os::Window *key_ = nullptr;
  os::Window *drawing_ = nullptr; // whose drawing is under way
  bool scheduled_ = false;
  bool committing_ = false;

  mutable std::mutex publishedMutex_;
  std::string json_ = "[]";
  std::map<int64_t, int64_t> clicks_;
  int64_t keyNumber_ = 0;
};

} // namespace headless
