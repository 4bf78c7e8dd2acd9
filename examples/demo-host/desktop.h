// The headless desktop as the demo watches and drives it: its state and
// windows as JSON, pixels of its views, pictures written as PNG.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace demo {

nlohmann::json desktopState();
nlohmann::json desktopWindows();

// The first window (front to back) that `match` accepts.
std::optional<nlohmann::json> findWindow(const std::function<bool(const nlohmann::json &)> &match);
std::optional<nlohmann::json> windowTitled(const std::string &title);
// Whether a view in the tree shows `text` (as its text or title).
bool showsText(const nlohmann::json &view, const std::string &text);
// The window's frame in the global display space (x, y of its top-left).
struct Box {
  double x = 0, y = 0, w = 0, h = 0;
};
Box displayFrame(const nlohmann::json &window);

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(Rgb o, int tolerance = 8) const;
  std::string text() const;
};

// Tightly packed BGRA pixels, top row first.
struct Frame {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bgra;
  Rgb at(int32_t x, int32_t y) const;
};

// The desktop's local (0) or capture (1) view of a screen.
Frame readView(int32_t screen, int32_t view);

bool writePng(const std::string &path, const Frame &frame);

// Polls `done` every 10 ms until it holds or `ms` have passed.
bool waitFor(int ms, const std::function<bool()> &done);

// The desktop's log lines, for a failure message.
std::string lastLogLines(int n);

} // namespace demo
