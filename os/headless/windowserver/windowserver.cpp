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
    MainLoop::shared().postWork([] {
      auto &server = WindowServer::shared();
      server.wholePass_ = true;
      server.commit();
    });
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
  wholePass_ = true;
  listWindows();
}

void WindowServer::listWindows() {
  auto space = DisplaySpace::current();
  std::vector<ListedWindow> list;
  list.reserve(records_.size());
  for (auto &[id, rec] : records_) {
    rec.listed = {id, space.toGlobal(rec.window->frame()), rec.window->title(), rec.shown};
    list.push_back(rec.listed);
  }
  listDirty_ = false;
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
  wholePass_ = true;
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
  wholePass_ = true;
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
  wholePass_ = true;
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
  dirty_.insert(window.windowNumber());
  schedule();
}

void WindowServer::displayNeeded(os::Window &window, Rect rect) {
  // Layer changes made while the window draws are drawn in the same pass.
  if (drawing_ == &window) return;
  auto *rec = record(window);
  if (!rec) return;
  rec->backing.invalidate(rect);
  dirty_.insert(window.windowNumber());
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

namespace {

// Whether two configurations place and scale windows alike.
bool sameGeometry(const Config &a, const Config &b) {
  return a.captureHonoursSharingNone == b.captureHonoursSharingNone &&
         std::equal(a.screens.begin(), a.screens.end(), b.screens.begin(), b.screens.end(),
                    [](const ScreenConfig &x, const ScreenConfig &y) {
                      return x.displayID == y.displayID && x.bounds == y.bounds && x.scale == y.scale;
                    });
}

} // namespace

void WindowServer::draw(Record &rec, os::Window &window, const DisplaySpace &space, const Config &config, bool moves,
                        std::vector<Damage> &damage) {
  auto screen = screenOf(window, space);
  double scale = screen ? screen->scale : 1;
  Rect global = space.toGlobal(window.frame());
  rec.backing.prepare(window.frame().size, scale);
  drawing_ = &window;
  auto drawn = rec.backing.draw(window);
  drawing_ = nullptr;

  // Capture shows windows whatever their sharing type, unless the
  // configuration asks for the older systems' rule.
  bool captured = window.sharingType() != os::SharingType::None || !config.captureHonoursSharingNone;
  WindowSnapshot layer{window.windowNumber(), global, scale, captured, rec.backing.opaque(), rec.backing.surface()};
  if (!rec.published || moves || rec.last.frame != global || rec.last.captured != layer.captured ||
      rec.last.scale != scale || rec.last.surface->width != layer.surface->width) {
    bool either = layer.captured || (rec.published && rec.last.captured);
    if (rec.published) damage.push_back({rec.last.frame, either});
    damage.push_back({global, either});
  } else {
    for (const auto &r : drawn) damage.push_back({toGlobal(r, global), layer.captured});
  }
  rec.published = true;
  rec.last = layer;
  ListedWindow listed{window.windowNumber(), global, window.title(), rec.shown};
  if (listed.frame != rec.listed.frame || listed.title != rec.listed.title || listed.onScreen != rec.listed.onScreen)
    listDirty_ = true;
}

// With the order and the screens as they were, only the windows that asked
// for it are drawn and replaced in a copy of the last scene; otherwise every
// shown window is looked at, which is linear in their number.
void WindowServer::commit() {
  if (committing_) return;
  committing_ = true;
  auto config = Configuration::shared().config();
  DisplaySpace space(config);
  std::vector<Damage> damage = std::move(pendingDamage_);
  pendingDamage_.clear();
  auto dirty = std::move(dirty_);
  dirty_.clear();
  std::shared_ptr<Scene> scene;

  if (!wholePass_ && scene_ && sameGeometry(config, lastConfig_)) {
    scene = std::make_shared<Scene>(*scene_);
    bool moved = false;
    for (auto id : dirty) {
      auto it = records_.find(id);
      auto at = position_.find(id);
      if (it == records_.end() || at == position_.end() || !it->second.shown) continue;
      Rect before = it->second.last.frame;
      draw(it->second, *it->second.window, space, config, false, damage);
      moved |= it->second.last.frame != before;
      scene->windows.replace(at->second, it->second.last);
    }
    if (moved) scene->layout = std::make_shared<LayoutIndex>();
  } else {
    scene = std::make_shared<Scene>();
    scene->layout = std::make_shared<LayoutIndex>();
    scene->windows.reserve(shown_.size());
    std::vector<int64_t> order;
    order.reserve(shown_.size());
    for (const auto &w : shown_) order.push_back(w->windowNumber());
    auto movedList = movedWindows(lastOrder_, order);
    std::unordered_set<int64_t> moved(movedList.begin(), movedList.end());
    position_.clear();
    for (const auto &window : shown_) {
      Record &rec = *record(*window);
      draw(rec, *window, space, config, moved.count(window->windowNumber()) != 0, damage);
      position_[window->windowNumber()] = scene->windows.size();
      scene->windows.push_back(rec.last);
    }
    for (auto &[id, rec] : records_) {
      if (!rec.published || rec.shown) continue;
      damage.push_back({rec.last.frame, rec.last.captured});
      rec.published = false;
      rec.last = WindowSnapshot{};
    }
    lastOrder_ = std::move(order);
    lastConfig_ = config;
    wholePass_ = false;
    listDirty_ = true;
  }
  if (listDirty_) listWindows();
  scene_ = scene;
  Compositor::shared().publish(std::move(scene), damage);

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

bool WindowServer::recolourOther(int64_t id, const os::gfx::Color &colour) {
  for (auto &window : others_)
    if (window->windowNumber() == id) {
      window->setBackgroundColor(colour);
      return true;
    }
  return false;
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
