// The library as a host sees it: loaded with dlopen, each export bound by
// name. An export the library does not have stays null, and calling it
// through `use` fails the step that needed it, naming the export.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "VtNative.h"

#define DEMO_EXPORTS(X)                                                                                          \
  X(vt_screen_refresh) X(vt_screen_count) X(vt_screen_geometry) X(vt_capture_start) X(vt_capture_frame)         \
  X(vt_capture_stop) X(vt_input_mouse) X(vt_input_key) X(vt_input_reset) X(vt_input_lock)                       \
  X(vt_input_lock_available) X(vt_screen_recording_ok) X(vt_screen_recording_request) X(vt_accessibility_ok)    \
  X(vt_accessibility_prompt) X(vt_clipboard_changecount) X(vt_clipboard_get) X(vt_clipboard_set)                \
  X(vt_console_uid) X(vt_console_username) X(vt_wallpaper_hide) X(vt_wallpaper_repair) X(vt_blank)              \
  X(vt_consent_ask) X(vt_banner_show) X(vt_banner_hide) X(vt_panel_show) X(vt_panel_show_go)                    \
  X(vt_panel_set_toggle) X(vt_panel_set_status) X(vt_panel_set_password) X(vt_panel_set_copytext)               \
  X(vt_panel_set_rows) X(vt_app_prepare) X(vt_runloop_run) X(vt_runloop_stop) X(vt_free_string)                \
  X(vt_capture_stop_reason) X(vt_input_lock_state)

namespace demo {

struct Library {
#define DEMO_FIELD(name) decltype(&::name) name = nullptr;
  DEMO_EXPORTS(DEMO_FIELD)
#undef DEMO_FIELD

  // Loads the library and binds every export it has; false when it cannot
  // be loaded at all. The names it lacks are in `missing`.
  bool load(const std::string &path, std::string &error);
  std::vector<std::string> missing;
};

// The export, or a step failure naming it when the library lacks it.
[[noreturn]] void missingExport(const char *name);
template <class F> F use(F fn, const char *name) {
  if (!fn) missingExport(name);
  return fn;
}

// How a call shows on the page: scalars as they are, texts quoted and cut,
// pointers (buffers, out-parameters, callbacks) as "…".
std::string shown(const char *text);
std::string shown(double value);
template <class T> std::string shown(T value) {
  if constexpr (std::is_pointer_v<T>)
    return "…";
  else
    return std::to_string(value);
}
// The name of a result code of `name`, or empty.
std::string resultName(const std::string &name, long long result);
// Follows each code argument of export `name` (a key, modifier flags, a
// button, a status colour, an on/off flag) with its name, as results are.
void nameArguments(const std::string &name, std::vector<std::string> &args);
// Notes "name(args) → result" for the current step (see Report::call).
void noteCall(const char *name, const std::vector<std::string> &args, const std::string &result);

// The export wrapped so that each call is noted with its result.
template <class R, class... A> auto recorded(R (*fn)(A...), const char *name) {
  return [fn, name](A... args) -> R {
    std::vector<std::string> shownArgs{shown(args)...};
    nameArguments(name, shownArgs);
    if constexpr (std::is_void_v<R>) {
      fn(args...);
      noteCall(name, shownArgs, "");
    } else {
      R result = fn(args...);
      std::string text;
      if constexpr (std::is_pointer_v<R>)
        text = result ? shown(static_cast<const char *>(result)) : "NULL";
      else
        text = std::to_string(result) + resultName(name, static_cast<long long>(result));
      noteCall(name, shownArgs, text);
      return result;
    }
  };
}

} // namespace demo

// VT(vt_screen_count)() calls the export, noting the call and its result for
// the current step, or fails the step when the library lacks the export.
#define VT(name) ::demo::recorded(::demo::use(::demo::lib().name, #name), #name)

namespace demo {
Library &lib();
}
