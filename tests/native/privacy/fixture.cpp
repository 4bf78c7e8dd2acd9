#include "fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "drawing/pngfile.h"
#include "os/gfx.h"
#include "support/host.h"

namespace vt::test {

namespace fs = std::filesystem;

TempHome::TempHome() {
  // The process id keeps parallel test processes apart. Two of these alive in one process would
  // share the folder, and the second would empty it.
  home = fs::temp_directory_path() / ("vt-home-" + std::to_string(::getpid()));
  fs::remove_all(home);
  pictures = home / "Pictures";
  fs::create_directories(pictures);
  setenv("HOME", home.c_str(), 1);
}

TempHome::~TempHome() { fs::remove_all(home); }

std::string TempHome::support() const { return (home / "Library/Application Support/VeltraneHost").string(); }
std::string TempHome::solid() const { return support() + "/vt-wallpaper-solid.png"; }
std::string TempHome::restoreFile() const { return support() + "/wallpaper-restore.json"; }

std::string TempHome::picture(const std::string &name, uint8_t r, uint8_t g, uint8_t b) const {
  std::vector<uint8_t> pixels(16 * 16 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = b, pixels[i + 1] = g, pixels[i + 2] = r, pixels[i + 3] = 255;
  auto path = (pictures / name).string();
  EXPECT_TRUE(headless::writePNG(path, 16, 16, 64, pixels.data()));
  return path;
}

std::map<uint32_t, std::string> shownPictures() {
  std::map<uint32_t, std::string> shown;
  auto state = stateJson();
  for (const auto &s : state["desktopPictures"])
    shown[s["displayID"].get<uint32_t>()] = s["picture"].is_null() ? "" : s["picture"].get<std::string>();
  return shown;
}

nlohmann::json restoreRecords(const TempHome &home) {
  if (!fs::exists(home.restoreFile())) return nullptr;
  // With exceptions off, malformed text gives a discarded value, distinct from the null for no
  // file.
  return nlohmann::json::parse(readText(home.restoreFile()), nullptr, false);
}

void writeText(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

std::string readText(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace vt::test
