#include "config/configuration.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "composition/compositor.h"
#include "workspace/keptpictures.h"

namespace headless {

using nlohmann::json;

int64_t ScreenConfig::pixelWidth() const { return std::llround(bounds.width() * scale); }
int64_t ScreenConfig::pixelHeight() const { return std::llround(bounds.height() * scale); }

namespace {

bool number(const json &j) { return j.is_number(); }

// Reads the members the desktop knows into `config`; false when the text is
// not a configuration (a member of the wrong shape).
bool applyConfig(const json &j, Config &config) {
  if (!j.is_object()) return false;
  Config next = config;
  if (auto it = j.find("screens"); it != j.end()) {
    if (!it->is_array()) return false;
    next.screens.clear();
    for (const auto &s : *it) {
      if (!s.is_object()) return false;
      ScreenConfig screen;
      if (auto id = s.find("displayID"); id != s.end()) {
        if (!id->is_number_unsigned() && !id->is_number_integer()) return false;
        screen.displayID = id->get<uint32_t>();
      }
      if (auto b = s.find("bounds"); b != s.end()) {
        if (!b->is_array() || b->size() != 4) return false;
        for (const auto &v : *b)
          if (!number(v)) return false;
        screen.bounds = {(*b)[0].get<double>(), (*b)[1].get<double>(), (*b)[2].get<double>(),
                         (*b)[3].get<double>()};
        if (screen.bounds.width() < 0 || screen.bounds.height() < 0) return false;
      }
      if (auto sc = s.find("scale"); sc != s.end()) {
        if (!number(*sc) || sc->get<double>() <= 0) return false;
        screen.scale = sc->get<double>();
      }
      if (auto p = s.find("desktopPicture"); p != s.end()) {
        if (!p->is_string()) return false;
        screen.desktopPicture = p->get<std::string>();
      }
      if (auto m = s.find("modeReadable"); m != s.end()) {
        if (!m->is_boolean()) return false;
        screen.modeReadable = m->get<bool>();
      }
      if (auto n = s.find("numbered"); n != s.end()) {
        if (!n->is_boolean()) return false;
        screen.numbered = n->get<bool>();
      }
      next.screens.push_back(screen);
    }
  }
  if (auto p = j.find("permissions"); p != j.end()) {
    if (!p->is_object()) return false;
    if (auto r = p->find("screenRecording"); r != p->end()) {
      if (!r->is_boolean()) return false;
      next.screenRecording = r->get<bool>();
    }
    if (auto a = p->find("accessibility"); a != p->end()) {
      if (!a->is_boolean()) return false;
      next.accessibility = a->get<bool>();
    }
  }
  if (auto u = j.find("consoleUser"); u != j.end()) {
    if (u->is_null()) {
      next.consoleUser.reset();
    } else {
      if (!u->is_object()) return false;
      ConsoleUser user;
      if (auto n = u->find("name"); n != u->end()) {
        if (!n->is_string()) return false;
        user.name = n->get<std::string>();
      }
      if (auto id = u->find("uid"); id != u->end()) {
        if (!id->is_number_unsigned() || id->get<uint64_t>() > UINT32_MAX) return false;
        user.uid = id->get<uint32_t>();
      }
      next.consoleUser = user;
    }
  }
  if (auto b = j.find("bundle"); b != j.end()) {
    if (!b->is_string()) return false;
    next.bundle = b->get<std::string>();
  }
  config = std::move(next);
  return true;
}

} // namespace

Configuration::Configuration() {
  const char *path = std::getenv("VT_HEADLESS_CONFIG");
  if (!path || !*path) return;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  json j = json::parse(text.str(), nullptr, false);
  if (!in || j.is_discarded() || !applyConfig(j, config_)) {
    std::fprintf(stderr, "vtos: cannot use the configuration %s; using the default desktop\n", path);
    config_ = Config{};
  }
}

Configuration &Configuration::shared() {
  static auto *configuration = [] {
    auto *made = new Configuration; // never destroyed: other threads may outlive exit
    made->applyKeptPictures();
    return made;
  }();
  return *configuration;
}

bool Configuration::configure(const std::string &text) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) return false;
  Config before, after;
  {
    std::lock_guard lock(mutex_);
    before = config_;
    if (!applyConfig(j, config_)) return false;
    after = config_;
  }
  Compositor::shared().configurationChanged(before, after);
  return true;
}

Config Configuration::config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

std::optional<ScreenConfig> Configuration::screen(os::displays::DisplayID id) const {
  std::lock_guard lock(mutex_);
  for (const auto &s : config_.screens)
    if (s.displayID == id) return s;
  return std::nullopt;
}

void Configuration::applyKeptPictures() {
  auto kept = keptDesktopPictures();
  std::lock_guard lock(mutex_);
  for (auto &screen : config_.screens)
    if (auto it = kept.find(screen.displayID); it != kept.end()) screen.desktopPicture = it->second;
}

bool Configuration::setDesktopPicture(os::displays::DisplayID id, const std::string &path) {
  Config before, after;
  {
    std::lock_guard lock(mutex_);
    before = config_;
    auto it = std::find_if(config_.screens.begin(), config_.screens.end(),
                           [id](const ScreenConfig &s) { return s.displayID == id; });
    if (it == config_.screens.end()) return false;
    it->desktopPicture = path;
    after = config_;
  }
  Compositor::shared().configurationChanged(before, after);
  return true;
}

} // namespace headless
