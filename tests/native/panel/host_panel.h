// Helpers of the panel tests: the host's callbacks, which record what they
// were called with and on which thread; shows with ready-made texts; and
// finding the panel's window and views in the view trees.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include <nlohmann/json.hpp>

#include "VtNative.h"
#include "os/dispatch.h"
#include "support/desk.h"
#include "support/host.h"

namespace vt::test {

// Records the calls the panel makes back to its host, shows panels with ready-made arguments and
// reads the result as JSON. Standard and Guided hand their strings and callbacks to vt_panel_show
// and vt_panel_show_go, and the callbacks count into the one shared `calls`. Nothing here resets
// those counters, so a test has to reset them or compare with earlier values. After a show,
// keyWindow fetches the window, and expectFields compares its views with what the colour and font
// builders below produce.
struct Calls {
  std::atomic<int> quit{0}, options{0}, refresh{0}, toggle{0};
  // -1 means no toggle so far, so that a recorded 0 can be told from no call at all.
  std::atomic<int> lastToggle{-1};
  // Latches: one callback off the main thread sets it and no later call clears it, so a single
  // check at the end of a test covers all calls before it.
  std::atomic<bool> offMain{false};
};
inline Calls calls;

inline void onMainOnly() {
  if (!os::dispatch::isMainThread()) calls.offMain = true;
}
inline void quitCallback() {
  onMainOnly();
  ++calls.quit;
}
inline void optionsCallback() {
  onMainOnly();
  ++calls.options;
}
inline void refreshCallback() {
  onMainOnly();
  ++calls.refresh;
}
inline void toggleCallback(int32_t online) {
  onMainOnly();
  // Stored before the count goes up, so a test that waits for `toggle` to change then reads the
  // value belonging to that call.
  calls.lastToggle = online;
  ++calls.toggle;
}

// The arguments of vt_panel_show, every optional part present.
struct Standard {
  std::string title = "Veltrane", company = "Musterfirma GmbH", bigLabel = "Ihre ID", bigValue = "123 456 789",
              subLabel = "Einmal-Passwort", subValue = "ab12cd", copyLabel = "Zugangsdaten kopieren",
              copyText = "ID 123 456 789, Passwort ab12cd", rowsTitle = "Verbindungsstraße",
              footer = "Veltrane Host 2.4 · Fernwartung";
  int32_t hasToggle = 1, toggleOnline = 0, hasOptions = 1;
  void (*onQuit)(void) = quitCallback;
  void (*onToggle)(int32_t) = toggleCallback;
  void (*onOptions)(void) = optionsCallback;
  void (*onRefresh)(void) = refreshCallback;

  void show() const {
    // The strings go by position and share one type, so two swapped arguments would still compile
    // and merely show up in the wrong place.
    vt_panel_show(title.c_str(), company.c_str(), bigLabel.c_str(), bigValue.c_str(), subLabel.c_str(),
                  subValue.c_str(), copyLabel.c_str(), copyText.c_str(), rowsTitle.c_str(), footer.c_str(), hasToggle,
                  toggleOnline, hasOptions, onQuit, onToggle, onOptions, onRefresh);
  }
};

// The arguments of vt_panel_show_go.
struct Guided {
  std::string title = "Veltrane Hilfe", company = "Musterfirma GmbH",
              instruction = "Nennen Sie dem Techniker ID und Passwort.", idLabel = "Ihre ID", idValue = "123 456 789",
              pwLabel = "Passwort", pwValue = "ab12cd", copyLabel = "Kopieren", copyText = "123 456 789 / ab12cd",
              permsLabel = "Bildschirmfreigabe erlauben", quitLabel = "Beenden",
              footer = "Die Verbindung endet, sobald Sie dieses Fenster schließen.";
  void (*onQuit)(void) = quitCallback;
  void (*onRefresh)(void) = refreshCallback;

  void show() const {
    vt_panel_show_go(title.c_str(), company.c_str(), instruction.c_str(), idLabel.c_str(), idValue.c_str(),
                     pwLabel.c_str(), pwValue.c_str(), copyLabel.c_str(), copyText.c_str(), permsLabel.c_str(),
                     quitLabel.c_str(), footer.c_str(), onQuit, onRefresh);
  }
};

inline void twoXScreen() {
  // VT_TEST_DATA is joined as a string literal inside the JSON, so the path must hold no quote or
  // backslash.
  configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2}], "bundle": ")" VT_TEST_DATA
            R"("})");
}

// The key window (the panel, right after a show), once the main queue ran
// what was posted before.
inline nlohmann::json keyWindow() {
  onMain([] {});
  auto id = stateJson()["keyWindow"];
  // Without a key window this gives a null value, which expectFields reports as missing.
  return id.is_null() ? nlohmann::json() : windowById(id.get<int64_t>());
}

// Each member of `expected` equals the view's.
inline void expectFields(const nlohmann::json &view, const nlohmann::json &expected, const std::string &what) {
  // The assertion leaves only this helper; the calling test goes on.
  ASSERT_FALSE(view.is_null()) << what << " is missing";
  for (const auto &[key, value] : expected.items()) EXPECT_EQ(view[key], value) << what << ": " << key;
}

// Channels come as 0 to 255 and leave as 0 to 1, while alpha is already a fraction: 255, 185, 94
// gives about 1, 0.725, 0.369, 1.
inline nlohmann::json rgb(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
inline nlohmann::json white(double a) { return {1, 1, 1, a}; }
inline nlohmann::json font(const std::string &family, double size, const std::string &weight) {
  return {{"family", family}, {"size", size}, {"weight", weight}};
}
inline nlohmann::json inter(double size, const std::string &weight = "regular") { return font("Inter", size, weight); }
inline nlohmann::json mono(double size) { return font("JetBrains Mono", size, "bold"); }

} // namespace vt::test
