#include "windowserver/windowserver.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/mainloop.h"
#include "app/onmain.h"
#include "os/screen.h"
#include "os/view.h"
#include "windowserver/delivery.h"
#include "windowserver/treejson.h"

namespace headless {

using os::gfx::Rect;

// An unchanged order (the usual display pass) is seen at once; otherwise the
// longest run is found in O(n log n).
std::vector<int64_t> movedWindows(const std::vector<int64_t> &before, const std::vector<int64_t> &after) {
  if (before == after) return {};
  std::unordered_map<int64_t, size_t> oldIndex;
  oldIndex.reserve(before.size());
  for (size_t i = 0; i < before.size(); ++i) oldIndex.emplace(before[i], i);
  std::vector<int64_t> common;
  std::vector<size_t> position; // each common window's old position
  for (auto id : after)
    if (auto it = oldIndex.find(id); it != oldIndex.end()) {
      common.push_back(id);
      position.push_back(it->second);
    }
  size_t n = common.size();
  // ends[k]: the index in `common` of the smallest last position of a run of
  // k + 1; previous[i]: the window before i in the run that ends at i.
  std::vector<size_t> ends, previous(n, n);
  for (size_t i = 0; i < n; ++i) {
    auto at = std::lower_bound(ends.begin(), ends.end(), position[i],
                               [&](size_t e, size_t p) { return position[e] < p; });
    if (at != ends.begin()) previous[i] = *(at - 1);
    if (at == ends.end())
      ends.push_back(i);
    else
      *at = i;
  }
  std::vector<bool> kept(n, false);
  for (size_t i = ends.empty() ? n : ends.back(); i < n; i = previous[i]) kept[i] = true;
  std::vector<int64_t> moved;
  for (size_t i = 0; i < n; ++i)
    if (!kept[i]) moved.push_back(common[i]);
  return moved;
}

namespace {

// A rectangle of a window's own coordinates in the global display space.
Rect toGlobal(const Rect &local, const Rect &globalFrame) {
  return {globalFrame.minX() + local.minX(), globalFrame.minY() + globalFrame.height() - local.maxY(), local.width(),
          local.height()};
}

// Colours of other applications' windows, by turn.
const os::gfx::Color kOtherColours[] = {
    os::gfx::Color::sRGB(0.85, 0.33, 0.31, 1), os::gfx::Color::sRGB(0.36, 0.72, 0.36, 1),
    os::gfx::Color::sRGB(0.94, 0.68, 0.31, 1), os::gfx::Color::sRGB(0.56, 0.27, 0.68, 1)};

} // namespace

WindowServer &WindowServer::shared() {
  static WindowServer *server = new WindowServer; // never destroyed: windows may outlive exit
  return *server;
}

WindowServer::WindowServer() {
  MainLoop::shared().setEventHandler([](const os::Event &event) { Delivery::shared().deliver(event); });
  // The screens changed: windows may need another scale. The display pass
  // finds out; it runs on the main thread.
  Compositor::shared().setScreensChangedHandler([] {
    MainLoop::shared().postWork([] { WindowServer::shared().commit(); });
  });
}

namespace {
// The window server takes events from the moment the desktop is loaded.
[[maybe_unused]] const bool serving = (WindowServer::shared(), true);
} // namespace

WindowServer::Record *WindowServer::record(const os::Window &window) {
  auto it = records_.find(window.windowNumber());
  return it == records_.end() ? nullptr : &it->second;
}

const WindowServer::Record *WindowServer::record(const os::Window &window) const {
  auto it = records_.find(window.windowNumber());
  return it == records_.end() ? nullptr : &it->second;
}

void WindowServer::add(os::Window &window, os::displays::DisplayID screen) {
  auto &rec = records_[window.windowNumber()];
  rec.window = &window;
  rec.screen = screen;
  listWindows();
  schedule();
}

void WindowServer::remove(os::Window &window) {
  auto *rec = record(window);
  if (!rec) return;
  if (rec->published) {
    pendingDamage_.push_back({rec->last.frame, rec->last.captured});
    schedule();
  }
  if (key_ == &window) key_ = nullptr;
  if (drawing_ == &window) drawing_ = nullptr;
  records_.erase(window.windowNumber());
  listWindows();
}

void WindowServer::listWindows() {
  auto space = DisplaySpace::current();
  std::vector<ListedWindow> list;
  list.reserve(records_.size());
  for (const auto &[id, rec] : records_)
    list.push_back({id, space.toGlobal(rec.window->frame()), rec.window->title(), rec.shown});
  Compositor::shared().setWindowList(std::move(list));
}

void WindowServer::orderFront(os::Window &window) {
  auto *rec = record(window);
  if (!rec) return;
  rec->stamp = ++nextStamp_;
  auto self = window.shared_from_this();
  if (rec->shown) shown_.erase(std::find(shown_.begin(), shown_.end(), self));
  rec->shown = true;
  // The newest of its level: after every window of that level or below (the
  // order sortShown keeps), without sorting them all again.
  auto above = std::find_if(shown_.rbegin(), shown_.rend(), [&](const auto &w) { return w->level() <= window.level(); });
  shown_.insert(above.base(), std::move(self));
  schedule();
}

void WindowServer::orderFrontBehindOthers(os::Window &window) {
  auto *rec = record(window);
  if (!rec) return;
  auto self = window.shared_from_this();
  if (rec->shown) shown_.erase(std::find(shown_.begin(), shown_.end(), self));
  auto other = std::find_if(shown_.begin(), shown_.end(),
                            [&](const auto &w) { return w->level() == window.level() && isOther(*w); });
  if (other == shown_.end()) {
    rec->shown = false;
    return orderFront(window);
  }
  rec->stamp = ++nextStamp_;
  rec->shown = true;
  shown_.insert(other, std::move(self));
  schedule();
}

void WindowServer::orderOut(os::Window &window) {
  auto *rec = record(window);
  if (!rec || !rec->shown) return;
  auto it = std::find_if(shown_.begin(), shown_.end(), [&](const auto &w) { return w.get() == &window; });
  rec->shown = false;
  releasing_.push_back(*it); // let go once the display pass is over
  shown_.erase(it);
  if (key_ == &window) chooseKey();
  schedule();
}

void WindowServer::levelChanged(os::Window &window) {
  sortShown();
  changed(window, false);
}

void WindowServer::sortShown() {
  std::stable_sort(shown_.begin(), shown_.end(), [this](const auto &a, const auto &b) {
    if (a->level() != b->level()) return a->level() < b->level();
    return record(*a)->stamp < record(*b)->stamp;
  });
}

bool WindowServer::isVisible(const os::Window &window) const {
  auto *rec = record(window);
  return rec && rec->shown;
}

void WindowServer::makeKey(os::Window *window) {
  key_ = window;
  {
    std::lock_guard lock(publishedMutex_);
    keyNumber_ = window ? window->windowNumber() : 0;
  }
  schedule();
}

// The frontmost shown window of the library that can become key.
void WindowServer::chooseKey() {
  for (auto it = shown_.rbegin(); it != shown_.rend(); ++it)
    if ((*it)->canBecomeKeyWindow() && !isOther(**it)) return makeKey(it->get());
  makeKey(nullptr);
}

std::vector<std::shared_ptr<os::Window>> WindowServer::windowsFrontToBack() const {
  return {shown_.rbegin(), shown_.rend()};
}

std::vector<os::Window *> WindowServer::allWindows() const {
  std::vector<os::Window *> list;
  for (auto it = shown_.rbegin(); it != shown_.rend(); ++it) list.push_back(it->get());
  for (const auto &[id, rec] : records_)
    if (!rec.shown) list.push_back(rec.window);
  return list;
}

void WindowServer::changed(os::Window &window, bool redraw) {
  auto *rec = record(window);
  if (!rec) return;
  if (redraw && drawing_ != &window) rec->backing.invalidateAll();
  schedule();
}

void WindowServer::displayNeeded(os::Window &window, Rect rect) {
  // Layer changes made while the window draws are drawn in the same pass.
  if (drawing_ == &window) return;
  auto *rec = record(window);
  if (!rec) return;
  rec->backing.invalidate(rect);
  schedule();
}

void WindowServer::schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  MainLoop::shared().postWork([] {
    auto &server = WindowServer::shared();
    server.scheduled_ = false;
    server.commit();
  });
}

std::optional<ScreenConfig> WindowServer::screenOf(const os::Window &window, const DisplaySpace &space) const {
  if (auto s = space.screenHolding(space.toGlobal(window.frame()))) return s;
  if (auto *rec = record(window); rec && rec->screen)
    if (auto s = space.screen(rec->screen)) return s;
  if (!space.screens().empty()) return space.screens().front();
  return std::nullopt;
}

void WindowServer::commit() {
  if (committing_) return;
  committing_ = true;
  auto config = Configuration::shared().config();
  DisplaySpace space(config);
  auto scene = std::make_shared<Scene>();
  scene->windows.reserve(shown_.size());
  std::vector<Damage> damage = std::move(pendingDamage_);
  pendingDamage_.clear();

  std::vector<int64_t> order;
  order.reserve(shown_.size());
  for (const auto &w : shown_) order.push_back(w->windowNumber());
  auto movedList = movedWindows(lastOrder_, order);
  std::unordered_set<int64_t> moved(movedList.begin(), movedList.end());

  for (const auto &window : shown_) {
    Record &rec = *record(*window);
    auto screen = screenOf(*window, space);
    double scale = screen ? screen->scale : 1;
    Rect global = space.toGlobal(window->frame());
    rec.backing.prepare(window->frame().size, scale);
    drawing_ = window.get();
    auto drawn = rec.backing.draw(*window);
    drawing_ = nullptr;

    // Capture shows windows whatever their sharing type, unless the
    // configuration asks for the older systems' rule.
    bool captured = window->sharingType() != os::SharingType::None || !config.captureHonoursSharingNone;
    WindowSnapshot layer{window->windowNumber(), global, scale, captured, rec.backing.opaque(), rec.backing.surface()};
    bool moves = moved.count(layer.window) != 0;
    if (!rec.published || moves || rec.last.frame != global || rec.last.captured != layer.captured ||
        rec.last.scale != scale || rec.last.surface->width != layer.surface->width) {
      bool captured = layer.captured || (rec.published && rec.last.captured);
      if (rec.published) damage.push_back({rec.last.frame, captured});
      damage.push_back({global, captured});
    } else {
      for (const auto &r : drawn) damage.push_back({toGlobal(r, global), layer.captured});
    }
    rec.published = true;
    rec.last = layer;
    scene->windows.push_back(layer);
  }
  for (auto &[id, rec] : records_) {
    if (!rec.published || rec.shown) continue;
    damage.push_back({rec.last.frame, rec.last.captured});
    rec.published = false;
    rec.last = WindowSnapshot{};
  }
  lastOrder_ = order;
  listWindows();
  Compositor::shared().publish(scene, damage);

  auto releasing = std::move(releasing_);
  releasing_.clear();
  committing_ = false;
  releasing.clear(); // windows nobody else holds go now
}

int64_t WindowServer::placeOther(Rect global, int64_t level) {
  auto space = DisplaySpace::current();
  auto window = os::Window::create(space.toWindow(global), os::WindowStyle::Borderless, os::BackingStore::Buffered,
                                   false);
  record(*window)->other = true;
  window->setBackgroundColor(kOtherColours[others_.size() % std::size(kOtherColours)]);
  window->setHasShadow(false);
  window->setLevel(level);
  {
    std::lock_guard lock(publishedMutex_);
    clicks_[window->windowNumber()] = 0;
  }
  others_.push_back(window);
  window->orderFrontRegardless();
  return window->windowNumber();
}

bool WindowServer::isOther(const os::Window &window) const {
  auto *rec = record(window);
  return rec && rec->other;
}

void WindowServer::countClick(const os::Window &window) {
  std::lock_guard lock(publishedMutex_);
  auto it = clicks_.find(window.windowNumber());
  if (it != clicks_.end()) ++it->second;
}

std::string WindowServer::windowsJson() {
  // Drawn and described when asked for, in one turn of the main thread that
  // owns the windows, so that the caller waits for one deadline only. The
  // work may run after the wait ended, so it keeps its answer in `json_`;
  // without the main thread the last description stands.
  onMain([] {
    auto &server = WindowServer::shared();
    server.commit();
    auto json = describeWindows(server, DisplaySpace::current()).dump();
    std::lock_guard lock(server.publishedMutex_);
    server.json_ = std::move(json);
  });
  std::lock_guard lock(publishedMutex_);
  return json_;
}

int64_t WindowServer::clicks(int64_t window) const {
  std::lock_guard lock(publishedMutex_);
  auto it = clicks_.find(window);
  return it == clicks_.end() ? -1 : it->second;
}

int64_t WindowServer::keyWindowNumber() const {
  std::lock_guard lock(publishedMutex_);
  return keyNumber_;
}

} // namespace headless
