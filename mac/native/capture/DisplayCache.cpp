#include "capture/DisplayCache.h"

#include <algorithm>

#include "frame/Rendezvous.h"
#include "os/displays.h"

namespace vt {

namespace {

constexpr double kContentWait = 5.0;

bool isMain(const DisplayEntry &e) { return e.originX == 0 && e.originY == 0; }

bool comesBefore(const DisplayEntry &a, const DisplayEntry &b) {
  if (isMain(a) != isMain(b)) return isMain(a);
  return a.originX < b.originX || (a.originX == b.originX && a.originY < b.originY);
}

DisplayEntry entryFor(const std::shared_ptr<os::capture::Display> &display) {
  namespace d = os::displays;
  DisplayEntry e;
  e.scDisplay = display;
  e.displayID = display->displayID();
  e.pixelWidth = d::pixelsWide(e.displayID);
  e.pixelHeight = d::pixelsHigh(e.displayID);
  if (auto mode = d::copyDisplayMode(e.displayID)) {
    e.pixelWidth = d::modePixelWidth(*mode);
    e.pixelHeight = d::modePixelHeight(*mode);
  }
  auto bounds = d::bounds(e.displayID);
  e.originX = bounds.minX();
  e.originY = bounds.minY();
  e.widthPt = bounds.width();
  e.heightPt = bounds.height();
  return e;
}

} // namespace

void sortMainFirst(std::vector<DisplayEntry> &entries) { std::stable_sort(entries.begin(), entries.end(), comesBefore); }

DisplayCache &DisplayCache::shared() {
  static DisplayCache *cache = new DisplayCache; // never destroyed
  return *cache;
}

void DisplayCache::refresh() {
  // The collection list lives in the exchange: a handler that answers after
  // the wait has ended finds it closed and drops its list.
  Rendezvous<std::vector<DisplayEntry>> collected;
  auto answer = collected.answer();
  os::capture::ShareableContent::getExcludingDesktopWindows(
      false, false, [answer](std::shared_ptr<os::capture::ShareableContent> content, std::shared_ptr<os::capture::Error>) {
        std::vector<DisplayEntry> list;
        if (content)
          for (const auto &display : content->displays()) list.push_back(entryFor(display));
        answer(std::move(list));
      });
  auto list = collected.wait(os::dispatch::after(kContentWait)).value_or(std::vector<DisplayEntry>{});
  std::lock_guard guard(lock);
  sortMainFirst(list);
  if (!list.empty()) entries = std::make_shared<const std::vector<DisplayEntry>>(std::move(list));
}

DisplayCache::List DisplayCache::snapshot() {
  {
    std::lock_guard guard(lock);
    if (!entries->empty()) return entries;
  }
  refresh();
  std::lock_guard guard(lock);
  return entries;
}

std::optional<DisplayEntry> DisplayCache::at(int64_t index) {
  auto list = snapshot();
  if (list->empty()) return std::nullopt;
  if (index < 0 || index >= static_cast<int64_t>(list->size())) index = 0;
  return (*list)[static_cast<size_t>(index)];
}

int64_t DisplayCache::count() { return static_cast<int64_t>(snapshot()->size()); }

} // namespace vt
