#include "library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "report.h"

namespace demo {

Library &lib() {
  static Library *library = new Library;
  return *library;
}

bool Library::load(const std::string &path, std::string &error) {
  // RTLD_NOW makes an unresolved function fail here instead of in the middle of a step. The handle
  // is never closed, so the bound pointers stay valid.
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

// Declared noreturn, so it relies on fail always throwing.
void missingExport(const char *name) { fail("the library has no %s", name); }

std::string shown(const char *text) {
  if (!text) return "NULL";
  std::string t = text;
  if (t.size() > 28) {
    // A text of up to 28 bytes stays whole; one of 40 ASCII bytes keeps 26 and the ellipsis.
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

namespace {

// The header's names of key codes and modifier flags.
#define DEMO_KEY(k) {VT_KEY_##k, "VT_KEY_" #k},
const std::pair<long long, const char *> kKeys[] = {
    DEMO_KEY(A) DEMO_KEY(S) DEMO_KEY(D) DEMO_KEY(F) DEMO_KEY(H) DEMO_KEY(G) DEMO_KEY(Z) DEMO_KEY(X) DEMO_KEY(C)
    DEMO_KEY(V) DEMO_KEY(B) DEMO_KEY(Q) DEMO_KEY(W) DEMO_KEY(E) DEMO_KEY(R) DEMO_KEY(Y) DEMO_KEY(T) DEMO_KEY(1)
    DEMO_KEY(2) DEMO_KEY(3) DEMO_KEY(4) DEMO_KEY(6) DEMO_KEY(5) DEMO_KEY(EQUAL) DEMO_KEY(9) DEMO_KEY(7)
    DEMO_KEY(MINUS) DEMO_KEY(8) DEMO_KEY(0) DEMO_KEY(RIGHT_BRACKET) DEMO_KEY(O) DEMO_KEY(U) DEMO_KEY(LEFT_BRACKET)
    DEMO_KEY(I) DEMO_KEY(P) DEMO_KEY(RETURN) DEMO_KEY(L) DEMO_KEY(J) DEMO_KEY(QUOTE) DEMO_KEY(K)
    DEMO_KEY(SEMICOLON) DEMO_KEY(BACKSLASH) DEMO_KEY(COMMA) DEMO_KEY(SLASH) DEMO_KEY(N) DEMO_KEY(M)
    DEMO_KEY(PERIOD) DEMO_KEY(TAB) DEMO_KEY(SPACE) DEMO_KEY(GRAVE) DEMO_KEY(DELETE) DEMO_KEY(ESCAPE)
    DEMO_KEY(RIGHT_COMMAND) DEMO_KEY(COMMAND) DEMO_KEY(SHIFT) DEMO_KEY(CAPS_LOCK) DEMO_KEY(OPTION)
    DEMO_KEY(CONTROL) DEMO_KEY(RIGHT_SHIFT) DEMO_KEY(RIGHT_OPTION) DEMO_KEY(RIGHT_CONTROL) DEMO_KEY(FUNCTION)
    DEMO_KEY(KEYPAD_ENTER) DEMO_KEY(F5) DEMO_KEY(F6) DEMO_KEY(F7) DEMO_KEY(F3) DEMO_KEY(F8) DEMO_KEY(F9)
    DEMO_KEY(F11) DEMO_KEY(F10) DEMO_KEY(F12) DEMO_KEY(HELP) DEMO_KEY(HOME) DEMO_KEY(PAGE_UP)
    DEMO_KEY(FORWARD_DELETE) DEMO_KEY(F4) DEMO_KEY(END) DEMO_KEY(F2) DEMO_KEY(PAGE_DOWN) DEMO_KEY(F1)
    DEMO_KEY(LEFT_ARROW) DEMO_KEY(RIGHT_ARROW) DEMO_KEY(DOWN_ARROW) DEMO_KEY(UP_ARROW)};
#undef DEMO_KEY
#define DEMO_FLAG(f) {VT_FLAG_##f, "VT_FLAG_" #f},
const std::pair<long long, const char *> kFlags[] = {DEMO_FLAG(CAPS_LOCK) DEMO_FLAG(SHIFT) DEMO_FLAG(CONTROL)
    DEMO_FLAG(OPTION) DEMO_FLAG(COMMAND) DEMO_FLAG(NUMERIC_PAD) DEMO_FLAG(HELP) DEMO_FLAG(FUNCTION)};
#undef DEMO_FLAG

std::string keyName(long long code) {
  for (auto [key, name] : kKeys)
    if (key == code) return name;
  return "a key code the header does not name";
}

std::string flagNames(long long flags) {
  std::string out;
  for (auto [bit, name] : kFlags)
    if (flags & bit) out += (out.empty() ? "" : " | ") + std::string(name);
  if (flags & ~0xff0000ll) out += (out.empty() ? "" : " | ") + std::string("bits the header does not name");
  return out.empty() ? "no modifier" : out;
}

std::string buttonName(long long button) {
  switch (button) {
  case VT_BUTTON_NONE: return "VT_BUTTON_NONE";
  case VT_BUTTON_LEFT: return "VT_BUTTON_LEFT";
  case VT_BUTTON_RIGHT: return "VT_BUTTON_RIGHT";
  case VT_BUTTON_MIDDLE: return "VT_BUTTON_MIDDLE";
  }
  return "taken as VT_BUTTON_LEFT";
}

std::string statusName(long long status) {
  switch (status) {
  case VT_STATUS_GREEN: return "VT_STATUS_GREEN";
  case VT_STATUS_BLUE: return "VT_STATUS_BLUE";
  case VT_STATUS_RED: return "VT_STATUS_RED";
  }
  return status == VT_STATUS_AMBER ? "VT_STATUS_AMBER" : "amber, as VT_STATUS_AMBER";
}

} // namespace

void nameArguments(const std::string &name, std::vector<std::string> &args) {
  // Which argument is which code; a flag names what it turns on and off.
  struct Code {
    const char *function;
    size_t index;
    std::function<std::string(long long)> named;
  };
  auto flag = [](const char *on, const char *off) {
    return [on, off](long long v) { return std::string(v ? on : off); };
  };
  static const Code kCodes[] = {
      {"vt_input_key", 0, keyName},
      {"vt_input_key", 1, flag("down", "up")},
      {"vt_input_key", 2, flagNames},
      {"vt_input_mouse", 2, buttonName},
      {"vt_panel_set_status", 1, statusName},
      {"vt_capture_start", 1, flag("pointer drawn", "no pointer")},
      {"vt_input_lock", 0, flag("lock", "unlock")},
      {"vt_blank", 0, flag("cover", "uncover")},
      {"vt_wallpaper_hide", 0, flag("hide", "restore")},
      {"vt_panel_set_toggle", 0, flag("ONLINE", "LAN")},
      {"vt_panel_show", 10, flag("with the switch", "no switch")},
      {"vt_panel_show", 11, flag("ONLINE", "LAN")},
      {"vt_panel_show", 12, flag("with options", "no options")},
  };
  auto number = [&](size_t i) { return std::strtoll(args[i].c_str(), nullptr, 10); };
  for (const auto &c : kCodes)
    if (name == c.function && c.index < args.size()) args[c.index] += " (" + c.named(number(c.index)) + ")";
  // A press or release only with a button.
  if (name == "vt_input_mouse" && args.size() > 3 && number(2) != VT_BUTTON_NONE)
    args[3] += number(3) ? " (down)" : " (up)";
}

void noteCall(const char *name, const std::vector<std::string> &args, const std::string &result) {
  // Neighbouring pointers show as one "…".
  std::string text = std::string(name) + "(";
  // The arguments 1, … and … come out as (1, …).
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "…" && i > 0 && args[i - 1] == "…") continue;
    text += (i ? ", " : "") + args[i];
  }
  text += ")";
  if (!result.empty()) text += " → " + result;
  Report::shared().call(text);
}

} // namespace demo
