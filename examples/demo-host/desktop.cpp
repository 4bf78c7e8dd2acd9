/*
 * Turns the desktop library's JSON and pixel output into values a caller can query, poll and save.
 * State and window lists are fetched afresh on each call, so a window found earlier is a snapshot
 * that does not follow later changes. Window lookups, text search and frame conversion work on
 * that JSON; pixel reads fill a Frame, which can be probed by coordinate or written as a PNG.
 */
#include "desktop.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "vtos.h"

namespace demo {

namespace {

// Takes ownership of the text and frees it once parsed. Exceptions are off, so null or malformed
// input yields an empty object and callers need no error path.
nlohmann::json parse(char *text) {
  if (!text) return nlohmann::json::object();
  auto j = nlohmann::json::parse(text, nullptr, false);
  vtos_free(text);
  return j.is_discarded() ? nlohmann::json::object() : j;
}

} // namespace

// The height of the main screen in points: window frames count y up from its
// bottom edge, the display space counts y down from its top edge.
double mainScreenHeight = 900;

nlohmann::json desktopState() { return parse(vtos_state_json()); }

nlohmann::json desktopWindows() {
  auto j = parse(vtos_windows_json());
  return j.is_array() ? j : nlohmann::json::array();
}

std::optional<nlohmann::json> findWindow(const std::function<bool(const nlohmann::json &)> &match) {
  for (const auto &w : desktopWindows())
    if (match(w)) return w;
  return std::nullopt;
}

// Hidden windows never match, even with the right title; the first visible one in list order wins.
std::optional<nlohmann::json> windowTitled(const std::string &title) {
  return findWindow([&](const nlohmann::json &w) {
    return w.value("visible", false) && w.value("title", std::string()) == title;
  });
}

// Depth-first search for an exact match, not a substring, through the content view and then the
// subviews.
bool showsText(const nlohmann::json &view, const std::string &text) {
  if (!view.is_object()) return false;
  for (const char *key : {"text", "title"})
    if (view.contains(key) && view[key].is_string() && view[key].get<std::string>() == text) return true;
  if (view.contains("contentView") && showsText(view["contentView"], text)) return true;
  if (view.contains("subviews") && view["subviews"].is_array())
    for (const auto &sub : view["subviews"])
      if (showsText(sub, text)) return true;
  return false;
}

Box displayFrame(const nlohmann::json &window) {
  if (window.contains("displayFrame") && window["displayFrame"].size() == 4) {
    const auto &f = window["displayFrame"];
    return {f[0].get<double>(), f[1].get<double>(), f[2].get<double>(), f[3].get<double>()};
  }
  // Without a four-element displayFrame, the y axis is flipped here: at height 900, a window with
  // y 100 and height 50 gets a top edge of 900 - 150 = 750.
  const auto &f = window["frame"];
  double x = f[0].get<double>(), y = f[1].get<double>(), w = f[2].get<double>(), h = f[3].get<double>();
  return {x, mainScreenHeight - (y + h), w, h};
}

bool Rgb::near(Rgb o, int tolerance) const {
  return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance;
}

std::string Rgb::text() const {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "(%d, %d, %d)", r, g, b);
  return buffer;
}

Rgb Frame::at(int32_t x, int32_t y) const {
  // Outside the frame each channel is -1, which no real pixel has.
  if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
  const uint8_t *p = bgra.data() + (static_cast<size_t>(y) * width + x) * 4;
  return {p[2], p[1], p[0]};
}

Frame readView(int32_t screen, int32_t view) {
  Frame frame;
  // The first call passes no buffer and only asks for the size, so an error code is tolerated as
  // long as a width came back.
  if (vtos_read_pixels(screen, view, nullptr, 0, &frame.width, &frame.height) != 0 && frame.width <= 0)
    return frame;
  frame.bgra.resize(static_cast<size_t>(frame.width) * frame.height * 4);
  if (vtos_read_pixels(screen, view, frame.bgra.data(), static_cast<int64_t>(frame.bgra.size()), &frame.width,
                       &frame.height) != 0)
    frame = {};
  return frame;
}

bool writePng(const std::string &path, const Frame &frame) {
  if (frame.width <= 0 || frame.height <= 0) return false;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A libpng error jumps back here with a nonzero value, making ok false, so the cleanup below
  // still runs.
  bool ok = png && info && !setjmp(png_jmpbuf(png));
  if (ok) {
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width), static_cast<png_uint_32>(frame.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are stored as BGRA while the header declares RGBA; this must be set before any row is
    // written.
    png_set_bgr(png);
    for (int32_t y = 0; y < frame.height; ++y)
      png_write_row(png, frame.bgra.data() + static_cast<size_t>(y) * frame.width * 4);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return ok;
}

bool waitFor(int ms, const std::function<bool()> &done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The condition is tested before the deadline, so even a wait of 0 ms checks it once.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string lastLogLines(int n) {
  auto state = desktopState();
  std::string out;
  if (!state.contains("log")) return out;
  const auto &log = state["log"];
  // Starts n entries from the end: with 10 entries and n = 3, at index 7.
  for (size_t i = log.size() > static_cast<size_t>(n) ? log.size() - n : 0; i < log.size(); ++i)
    out += (out.empty() ? "" : " | ") + (log[i].is_string() ? log[i].get<std::string>() : log[i].dump());
  return out;
}

} // namespace demo
