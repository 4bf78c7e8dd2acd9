// The registry of capturable displays, main display first.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "os/capture.h"

namespace vt {

// One capturable display. Copies share the display object.
struct DisplayEntry {
  std::shared_ptr<os::capture::Display> scDisplay;
  uint32_t displayID = 0;
  double originX = 0;
  double originY = 0;
  double widthPt = 0;
  double heightPt = 0;
  int64_t pixelWidth = 0;
  int64_t pixelHeight = 0;
};

// Main-first order: the display at the global origin, then by ascending x,
// then by ascending y. A stable sort keeps ties in the framework's order.
void sortMainFirst(std::vector<DisplayEntry> &entries);

class DisplayCache {
public:
  static DisplayCache &shared();

  // Asks the framework for the displays (waiting up to 5 s) and replaces
  // `entries` when it learns at least one.
  void refresh();
  // Entry `index`, entry 0 for an index outside the list; nothing when no
  // display is known even after a refresh.
  std::optional<DisplayEntry> at(int64_t index);
  // The number of entries, refreshing first while the list is empty.
  int64_t count();

  DisplayCache() = default;

private:
  using List = std::shared_ptr<const std::vector<DisplayEntry>>;
  List snapshot();

  std::mutex lock;
  List entries = std::make_shared<const std::vector<DisplayEntry>>();
};

} // namespace vt
