#include "library.h"

#include <dlfcn.h>

#include <cstdio>

#include "report.h"

namespace demo {

Library &lib() {
  static Library *library = new Library;
  return *library;
}

bool Library::load(const std::string &path, std::string &error) {
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char *why = dlerror();
    error = why ? why : "cannot load " + path;
    return false;
  }
#define DEMO_BIND(name)                                                                                          \
  name = reinterpret_cast<decltype(name)>(dlsym(handle, #name));                                                 \
  if (!name) missing.push_back(#name);
  DEMO_EXPORTS(DEMO_BIND)
#undef DEMO_BIND
  return true;
}

void missingExport(const char *name) { fail("the library has no %s", name); }

std::string shown(const char *text) {
  if (!text) return "NULL";
  std::string t = text;
  if (t.size() > 28) {
    size_t cut = 26;
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut; // not inside a character
    t = t.substr(0, cut) + "…";
  }
  std::string out = "\"";
  for (char c : t) out += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
  return out + "\"";
}

std::string shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string resultName(const std::string &name, long long r) {
  struct Code {
    const char *function;
    long long result;
    const char *meaning;
  };
  static const Code kCodes[] = {
      {"vt_capture_start", 0, "running"},          {"vt_capture_start", -1, "no display known"},
      {"vt_capture_start", -2, "stream refused the output"},
      {"vt_capture_start", -3, "stream error on starting"},
      {"vt_capture_frame", 1, "new frame copied"}, {"vt_capture_frame", 0, "nothing newer"},
      {"vt_capture_frame", -1, "buffer too small, size written"},
      {"vt_capture_frame", -2, "no capture or no frame yet"},
      {"vt_capture_stop_reason", 0, "running or stopped by the host"},
      {"vt_capture_stop_reason", 1, "the person stopped sharing"},
      {"vt_capture_stop_reason", 2, "the system stopped it"},
      {"vt_input_lock_state", 0, "off"}, {"vt_input_lock_state", 1, "keyboard and pointer held"},
      {"vt_consent_ask", 2, "allowed"},            {"vt_consent_ask", 3, "refused"},
      {"vt_consent_ask", 4, "no answer"},          {"vt_clipboard_set", 0, "done"},
      {"vt_clipboard_set", -1, "pasteboard refused"}, {"vt_screen_geometry", 0, "done"},
      {"vt_screen_geometry", -1, "no display known"},
  };
  for (const auto &c : kCodes)
    if (name == c.function && r == c.result) return std::string(" (") + c.meaning + ")";
  return "";
}

void noteCall(const char *name, const std::vector<std::string> &args, const std::string &result) {
  // Neighbouring pointers show as one "…".
  std::string text = std::string(name) + "(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "…" && i > 0 && args[i - 1] == "…") continue;
    text += (i ? ", " : "") + args[i];
  }
  text += ")";
  if (!result.empty()) text += " → " + result;
  Report::shared().call(text);
}

} // namespace demo
