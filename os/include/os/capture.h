// The screen-capture framework: shareable content (the capturable displays).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/displays.h"

namespace os::capture {

struct Error {
  std::string domain;
  int64_t code = 0;
  std::string message;
  // The standard description, e.g. "Error Domain=… Code=-3801 "…"".
  std::string description() const;
};

class Display {
public:
  Display(displays::DisplayID id, gfx::Rect frame, int64_t width, int64_t height)
      : id_(id), frame_(frame), width_(width), height_(height) {}
  displays::DisplayID displayID() const { return id_; }
  gfx::Rect frame() const { return frame_; }
  int64_t width() const { return width_; }
  int64_t height() const { return height_; }

private:
  displays::DisplayID id_;
  gfx::Rect frame_;
  int64_t width_, height_;
};

class ShareableContent {
public:
  using Handler = std::function<void(std::shared_ptr<ShareableContent>, std::shared_ptr<Error>)>;

  explicit ShareableContent(std::vector<std::shared_ptr<Display>> displays) : displays_(std::move(displays)) {}
  const std::vector<std::shared_ptr<Display>> &displays() const { return displays_; }

  // Asks for the capturable content and returns at once; the handler runs
  // later on a queue of the framework's own with the content, or with null
  // and an error (for example without the screen-recording permission).
  static void getExcludingDesktopWindows(bool excludeDesktopWindows, bool onScreenWindowsOnly, Handler handler);

private:
  std::vector<std::shared_ptr<Display>> displays_;
};

} // namespace os::capture
