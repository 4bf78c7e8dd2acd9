// The state file: {"desktopPictures": {"<display id>": "<path>", ...}}.
#include "workspace/keptpictures.h"

#include <cstdlib>
#include <mutex>

#include <nlohmann/json.hpp>

#include "config/configuration.h"
#include "files/durable.h"
#include "os/files.h"

namespace headless {

namespace {

// An empty result, given when the variable is unset or empty, turns off both reading and keeping.
// The environment is read afresh on each call.
std::string stateFile() {
  const char *path = std::getenv("VT_HEADLESS_STATE");
  return path ? path : "";
}

// A file that is missing, malformed or not an object at its top level reads as an empty object, so
// callers can look up keys without checking first. The final false makes parse return a discarded
// value instead of throwing. Callers hold stateMutex.
nlohmann::json readState(const std::string &path) {
  auto bytes = os::files::readFile(path);
  if (!bytes) return nlohmann::json::object();
  auto j = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  return j.is_object() ? j : nlohmann::json::object();
}

std::mutex &stateMutex() {
  static auto *mutex = new std::mutex; // never destroyed
  return *mutex;
}

} // namespace

std::map<os::displays::DisplayID, std::string> keptDesktopPictures() {
  std::map<os::displays::DisplayID, std::string> kept;
  std::string path = stateFile();
  if (path.empty()) return kept;
  std::lock_guard lock(stateMutex());
  auto pictures = readState(path).value("desktopPictures", nlohmann::json::object());
  if (!pictures.is_object()) return kept;
  for (const auto &[key, value] : pictures.items()) {
    char *end = nullptr;
    unsigned long id = std::strtoul(key.c_str(), &end, 10);
    // An empty key needs its own test, because strtoul would read it as 0 with nothing left over.
    // A key such as "12x" stops at the x and is skipped. One bad entry doesn't lose the others.
    if (key.empty() || *end || id > UINT32_MAX || !value.is_string()) continue;
    kept[static_cast<os::displays::DisplayID>(id)] = value.get<std::string>();
  }
  return kept;
}

void keepDesktopPicture(os::displays::DisplayID display, const std::string &picture) {
  std::string path = stateFile();
  if (path.empty()) return;
  // Held from the read to the write, so that two threads keeping pictures for different displays
  // can't overwrite each other's entry.
  std::lock_guard lock(stateMutex());
  auto state = readState(path);
  // Indexing a missing key inserts null, which is replaced here like any other non-object. Other
  // keys of the file survive, since the whole state is written back.
  if (!state["desktopPictures"].is_object()) state["desktopPictures"] = nlohmann::json::object();
  state["desktopPictures"][std::to_string(display)] = picture;
  std::string text = state.dump();
  writeDurably(path, std::vector<uint8_t>(text.begin(), text.end()));
}

namespace {

// Pictures kept by an earlier process replace the configured ones of their
// screens as the configuration is first read.
void takeKeptPictures(Config &config) {
  auto kept = keptDesktopPictures();
  for (auto &screen : config.screens)
    if (auto it = kept.find(screen.displayID); it != kept.end()) screen.desktopPicture = it->second;
}

// The comma expression lets a namespace-scope initializer register the function during static
// initialization, with no call needed from elsewhere.
[[maybe_unused]] const bool takesKeptPictures = (Configuration::adjustAtStart(takeKeptPictures), true);

} // namespace

} // namespace headless
