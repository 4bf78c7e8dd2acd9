/*
 * Plays a scripted remote-maintenance session against a simulated desktop and checks after each
 * step what the desktop, the local user and the technician would see. runSession stages the
 * desktop and does the start-up on the calling thread, which then stays in the library's run loop
 * while hostThread walks kHostSteps on a second thread. Each step calls library exports, reads the
 * effect back from the desktop and throws through check when it differs; runStep turns that into a
 * report entry. The steps share the capture, the callback counters and whatever earlier steps
 * switched on, so their order matters.
 */
#include "session.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "desktop.h"
#include "library.h"
#include "report.h"
#include "vtos.h"

namespace fs = std::filesystem;

namespace demo {

extern double mainScreenHeight;

namespace {

// The desktop: a 2x main display and a 1x display to its right.
struct Display {
  // The desktop's own number for the display, 1 or 2, which pictureFile takes too. tech.display,
  // localSpot and startCapture use the zero-based position in kDisplays instead.
  int32_t id;
  // Position and size are in points of the shared display space and `scale` is pixels per point,
  // so display 1 is 2880 x 1800 pixels.
  double x, y, w, h, scale;
  Rgb picture;       // the flat colour of its desktop picture where the spot is
  double spotX, spotY; // a point of the display space that no window covers
};
const Display kDisplays[] = {{1, 0, 0, 1440, 900, 2, {38, 110, 130}, 40, 860},
                             {2, 1440, 0, 1280, 800, 1, {122, 72, 118}, 1480, 760}};
const Rgb kSolid{11, 16, 32};     // the library's flat dark desktop picture
const Rgb kBanner{24, 40, 74};    // the banner's colour over that picture, as the screen shows it
// A point on the banner in display space. At 2x it is pixel (760, 50) of the technician's frame,
// where the steps compare with kBanner.
const double kBannerX = 380, kBannerY = 25;

const char *kDialogTitle = "Veltrane — Fernwartung";
const char *kPanelTitle = "Veltrane Host";
const char *kGuidedTitle = "Veltrane Fernwartung";
const char *kTechnician = "Jonas Berg";
const char *kMachineId = "482 913 557";
const char *kCopyLabel = "ID kopieren";
const char *kPermsLabel = "Bildschirmfreigabe erlauben";
const char *kRenewedPassword = "m3t-55c";

Options opts;
std::thread::id mainThread;

// What the panel's callbacks saw; they run on the main thread.
struct Callbacks {
  // The callbacks write these on one thread while the steps poll them on another, hence atomics.
  // lastToggle starts at -1 to differ from both switch positions.
  std::atomic<int> quit{0}, toggle{0}, lastToggle{-1}, options{0}, refresh{0};
  std::atomic<bool> offMain{false};
  // Records a wrong thread and leaves the judgement to checkCallbacksOnMain: a check here would
  // throw out of the callback into the library, far from runStep, which catches failures on the
  // host's thread.
  void onMain() {
    if (std::this_thread::get_id() != mainThread) offMain = true;
  }
} calls;

void onQuit() {
  calls.onMain();
  ++calls.quit;
  note("onQuit: the local user closed the panel; the host stops the loop");
  // Stopping the loop lets vt_runloop_run return in runSession, which then finishes the step that
  // stepClose leaves open.
  if (lib().vt_runloop_stop) lib().vt_runloop_stop();
}
void onToggle(int32_t online) {
  calls.onMain();
  // Stored before the counter goes up, so a step that sees `toggle` at 1 finds the matching value
  // here.
  calls.lastToggle = online;
  ++calls.toggle;
  note("onToggle(%d)", online);
}
void onOptions() {
  calls.onMain();
  ++calls.options;
  note("onOptions()");
}
void onRefresh() {
  calls.onMain();
  ++calls.refresh;
  note("onRefresh(): the host renews the one-time password");
  if (lib().vt_panel_set_password) lib().vt_panel_set_password(kRenewedPassword);
}

std::string pathOf(const std::string &relative) { return opts.out + "/" + relative; }
// setUpDesktop puts the staged restore file and the flat picture here, and the later steps look
// for the library's own files in the same place.
std::string supportFolder() { return pathOf("home/Library/Application Support/VeltraneHost"); }
std::string restoreFile() { return supportFolder() + "/wallpaper-restore.json"; }
std::string pictureFile(int display) { return pathOf("pictures/desktop-" + std::to_string(display) + ".png"); }

// Plants starting with "skip:" make a step leave out its undoing call, so that its checks have
// something to find; the other plants are handed to vtos_fault in runSession.
bool planted(const std::string &name) { return opts.plants.count(name) != 0; }

// The technician's side of the capture: the display and its latest frame.
struct Technician {
  // -1 while nothing is captured, otherwise an index into kDisplays; `at` therefore needs a
  // started capture.
  int display = -1;
  Frame frame;
  bool hasFrame = false;

  // Takes every frame that arrives until none came for `quietMs` (at most
  // `maxMs`); the number of new frames.
  int settle(int quietMs = 250, int maxMs = 2000) {
    int fresh = 0;
    auto start = std::chrono::steady_clock::now(), last = start;
    // Two limits end this: no frame for `quietMs`, or `maxMs` in all. With the defaults, a last
    // frame at 400 ms ends it soon after 650 ms, and a picture that keeps changing ends it at 2000
    // ms.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(maxMs)) {
      if (poll() == 1) {
        ++fresh;
        last = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - last > std::chrono::milliseconds(quietMs)) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fresh;
  }
  // Polls until a frame that `good` accepts is the latest one.
  bool waitFor(int ms, const std::function<bool()> &good) {
    // Qualified because the member's own name hides the free function. Each try first takes a
    // newer frame if there is one; `good` is not asked before a frame exists, so it can read
    // colours from it.
    return demo::waitFor(ms, [&] {
      poll();
      return hasFrame && good();
    });
  }
  int32_t poll() {
    // Without a capture the library is not asked. The value is the one vt_capture_frame is
    // expected to give after a stop.
    if (display < 0) return -2;
    int32_t w = 0, h = 0;
    int32_t r = VT(vt_capture_frame)(frame.bgra.data(), static_cast<int32_t>(frame.bgra.size()), &w, &h);
    // -1 is taken to mean that the buffer is too small for the size reported in `w` and `h`, so it
    // grows to four bytes per pixel and the call is repeated once. For display 1 that is 2880 x
    // 1800 x 4 = 20,736,000 bytes.
    if (r == -1) {
      frame.bgra.resize(static_cast<size_t>(w) * h * 4);
      r = VT(vt_capture_frame)(frame.bgra.data(), static_cast<int32_t>(frame.bgra.size()), &w, &h);
    }
    if (r == 1) {
      frame.width = w;
      frame.height = h;
      hasFrame = true;
    }
    return r;
  }
  // The frame's colour at a point of the display space.
  Rgb at(double x, double y) const {
    const auto &d = kDisplays[display];
    // Points become pixels by taking off the display's origin and then multiplying by its scale:
    // (700, 820) on display 1 is pixel (1400, 1640).
    return frame.at(static_cast<int32_t>((x - d.x) * d.scale), static_cast<int32_t>((y - d.y) * d.scale));
  }
} tech;

Rgb localSpot(int screen, int view = 0) {
  const auto &d = kDisplays[screen];
  // Reads what the local user sees, covers included, unlike tech.at, which reads the captured
  // frame. For display 2 the spot (1480, 760) is pixel (40, 760) of its view.
  return readView(screen, view).at(static_cast<int32_t>((d.spotX - d.x) * d.scale),
                                   static_cast<int32_t>((d.spotY - d.y) * d.scale));
}

// runStep clears this before each step and takes a picture at the end if it is still false, so a
// step that took its own picture at the telling moment gets no second set.
bool pictured = false;
bool captureStarted = false; // whether a capture ran in this session yet
bool captureTried = false;   // whether the host asked for one

// The step's pictures: the local view of each display and the technician's
// latest frame. `tag` names the moment in the file names and the local
// views' captions; `frameNote` goes with the technician's frame only,
// `localNote` with the local views only.
void snapshot(const std::string &tag = "", const std::string &frameNote = "", const std::string &localNote = "") {
  pictured = true;
  std::string fileTag = tag; // file names without spaces
  // The tag "local click dropped" gives names ending in "local-click-dropped-local-1.png", while
  // the caption keeps the spaces.
  std::replace(fileTag.begin(), fileTag.end(), ' ', '-');
  std::string prefix = Report::shared().picturePrefix() + (tag.empty() ? "" : fileTag + "-");
  for (int i = 0; i < 2; ++i) {
    std::string file = prefix + "local-" + std::to_string(i + 1) + ".png";
    std::string caption = "display " + std::to_string(i + 1) + ", local view" + (tag.empty() ? "" : " (" + tag + ")") +
                          (localNote.empty() ? "" : ": " + localNote);
    if (vtos_write_png(i, 0, pathOf(file).c_str()) == 0)
      Report::shared().addPicture({caption, file, ""});
    else
      Report::shared().addPicture({caption, "", "not written"});
  }
  std::string caption = "technician's frame";
  // Without a frame the third picture becomes an explanation, so each snapshot adds three pictures
  // and the page's columns keep their meaning.
  if (tech.display < 0 || !tech.hasFrame) {
    std::string why = tech.display >= 0 ? "No frame has arrived yet."
                      : captureStarted  ? "Capture has stopped: the technician sees nothing."
                      : captureTried    ? "Capture did not start: the technician sees nothing."
                                        : "No technician's frame yet: capture starts only after the local user has "
                                          "allowed the connection (step \"capture display 2\").";
    Report::shared().addPicture({caption, "", why});
    return;
  }
  caption += ", display " + std::to_string(tech.display + 1) + (frameNote.empty() ? "" : " (" + frameNote + ")");
  std::string file = prefix + "technician.png";
  Report::shared().addPicture({caption, writePng(pathOf(file), tech.frame) ? file : "", "not written"});
}

// A call that goes through the main queue returns after the work posted
// before it has run.
void barrier() { desktopWindows(); }

std::optional<nlohmann::json> libraryWindow(const std::function<bool(const nlohmann::json &)> &match) {
  return findWindow([&](const nlohmann::json &w) {
    // The defaults make a window that lacks a member fail the test, and `match` is asked about
    // visible windows of the library only.
    return w.value("owner", "") == "library" && w.value("visible", false) && match(w);
  });
}

std::optional<nlohmann::json> panelWindow(const char *title) {
  return libraryWindow([&](const nlohmann::json &w) { return w.value("title", "") == title; });
}

int countBlankWindows() {
  int n = 0;
  // Blanking windows are recognised by a sharing type of 0; the default of -1 keeps a window
  // without that member from counting as one.
  for (const auto &w : desktopWindows())
    if (w.value("owner", "") == "library" && w.value("visible", false) && w.value("sharingType", -1) == 0) ++n;
  return n;
}

// The ids of the blanking windows, sorted.
std::vector<int64_t> blankWindowIds() {
  std::vector<int64_t> ids;
  for (const auto &w : desktopWindows())
    if (w.value("owner", "") == "library" && w.value("visible", false) && w.value("sharingType", -1) == 0)
      ids.push_back(w.value("id", int64_t{0}));
  // Sorted here and in excludedFromCapture, so stepBlank can compare the two lists directly.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The window ids the running capture leaves out, sorted.
std::vector<int64_t> excludedFromCapture() {
  std::vector<int64_t> ids;
  // Looks at the first stream. Without one the list is empty, which is also the answer while
  // nothing is left out.
  auto streams = desktopState().value("streams", nlohmann::json::array());
  if (!streams.empty())
    for (const auto &id : streams[0].value("excludedWindows", nlohmann::json::array())) ids.push_back(id.get<int64_t>());
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string idList(const std::vector<int64_t> &ids) { return nlohmann::json(ids).dump(); }

int32_t otherWindow[3] = {-1, -1, -1};

// The events the desktop delivered since `mark` (its running total).
int64_t deliveredTotal() {
  auto s = desktopState();
  if (s.contains("deliveredTotal")) return s["deliveredTotal"].get<int64_t>();
  return s.contains("delivered") ? static_cast<int64_t>(s["delivered"].size()) : 0;
}
nlohmann::json deliveredSince(int64_t mark) {
  auto s = desktopState();
  int64_t total = s.contains("deliveredTotal") ? s["deliveredTotal"].get<int64_t>()
                                               : static_cast<int64_t>(s.value("delivered", nlohmann::json::array()).size());
  nlohmann::json out = nlohmann::json::array();
  const auto &all = s["delivered"];
  // With a mark of 40 and a total of 45 the last five entries are copied. The list's size is the
  // upper bound, since older entries may have dropped out; a total below the mark starts the loop
  // past the end and copies nothing.
  int64_t n = std::min<int64_t>(total - mark, static_cast<int64_t>(all.size()));
  for (int64_t i = static_cast<int64_t>(all.size()) - n; i < static_cast<int64_t>(all.size()); ++i)
    out.push_back(all[i]);
  return out;
}

// Joined into one string so that kinds, order and number compare in one go and can be printed. An
// event without a type becomes "?", which matches no expected name.
std::string typesOf(const nlohmann::json &entries) {
  std::string out;
  for (const auto &e : entries) out += (out.empty() ? "" : ", ") + e.value("type", std::string("?"));
  return out;
}

// Waits until the desktop handled every event posted so far; false when it
// cannot tell.
bool waitEvents() {
  using WaitEvents = int32_t (*)(double);
  // Looked up once, at run time, because the desktop may not offer this function. A null pointer
  // makes waitEvents false, and expectDelivered then polls.
  static auto wait = reinterpret_cast<WaitEvents>(dlsym(RTLD_DEFAULT, "vtos_wait_events"));
  return wait && wait(3) == 0;
}

std::optional<int64_t> injectedTag;

// Every injected event of the step reached the desktop, in order, carrying
// the library's tag.
nlohmann::json expectDelivered(int64_t mark, const std::vector<std::string> &types, const char *what) {
  // After a successful wait one reading is enough. Otherwise the list is polled until enough
  // events are there or the time is up, and the comparison below decides either way.
  nlohmann::json got;
  if (waitEvents())
    got = deliveredSince(mark);
  else
    waitFor(3000, [&] {
      got = deliveredSince(mark);
      return got.size() >= types.size();
    });
  std::string want;
  for (const auto &t : types) want += (want.empty() ? "" : ", ") + t;
  check(typesOf(got) == want, "%s: the desktop delivered [%s], the injector should have posted [%s]%s", what,
        typesOf(got).c_str(), want.c_str(), got.size() < types.size() ? " (an injected event was dropped)" : "");
  for (const auto &e : got) {
    // Events without userData are not judged by their tag. Zero would mean that the desktop took
    // the event for local input.
    if (!e.contains("userData")) continue;
    int64_t tag = e["userData"].get<int64_t>();
    check(tag != 0, "%s: a %s arrived without the library's tag", what, e.value("type", "").c_str());
    if (!injectedTag) injectedTag = tag;
    check(tag == *injectedTag, "%s: tags differ (%lld, %lld)", what, static_cast<long long>(tag),
          static_cast<long long>(*injectedTag));
  }
  note("%s: delivered %s", what, typesOf(got).c_str());
  return got;
}

// `i` indexes otherWindow. The count carries over from step to step, so the steps compare it with
// a reading taken before their click.
int32_t clicksOf(int i) { return vtos_window_clicks(otherWindow[i]); }

struct Point {
  double x, y;
};
// Inside the first window placed by setUpDesktop, which covers (160, 120) to (920, 600), and clear
// of the second, which starts at (620, 560).
const Point kOnWindowA{250, 200};   // another application's window on display 1
const Point kOnWindowC{1800, 300};  // another application's window on display 2

void checkCallbacksOnMain() { check(!calls.offMain, "a panel callback ran off the main thread"); }

std::string readFile(const std::string &path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text comes from the library, so it is copied first and then given back through
// vt_free_string. Null reads as empty here; where the difference matters, the pointer has to be
// tested directly, as stepClipboardFromTechnician does.
std::string takeText(char *text) {
  std::string out = text ? text : "";
  VT(vt_free_string)(text);
  return out;
}

// ---------------------------------------------------------------------------
// The steps on the host's thread, in the order of a connection.

void stepRepair() {
  // The repair itself was called by runSession on the main thread before the loop ran; this step
  // waits for its effect.
  check(lib().vt_wallpaper_repair != nullptr, "the library has no vt_wallpaper_repair");
  bool back = waitFor(3000, [] { return localSpot(0).near(kDisplays[0].picture); });
  check(back, "display 1 still shows %s, not its own desktop picture %s", localSpot(0).text().c_str(),
        kDisplays[0].picture.text().c_str());
  check(waitFor(1000, [] { return !fs::exists(restoreFile()); }), "the restore file is still there after the repair");
  summary("display 1 has its own desktop picture back; the restore file is gone");
}

void stepPanel() {
  check(lib().vt_panel_show != nullptr, "the library has no vt_panel_show");
  std::optional<nlohmann::json> panel;
  // The condition also stores the window it found, so the checks below read the same panel that
  // ended the wait.
  check(waitFor(3000, [&] { return (panel = panelWindow(kPanelTitle)).has_value(); }), "no panel window came up");
  check(showsText(*panel, kMachineId), "the panel does not show the ID %s", kMachineId);
  check(showsText(*panel, "k7x-29q"), "the panel does not show the one-time password");
  auto state = desktopState();
  // stepPrepare left the policy at 1, accessory; showing the panel is expected to have raised it
  // to regular.
  check(state.value("activationPolicy", -1) == 0, "activation policy %d after the first show, expected 0 (regular)",
        state.value("activationPolicy", -1));
  auto f = displayFrame(*panel);
  summary("panel %g x %g at (%g, %g), key window %s", f.w, f.h, f.x, f.y, panel->value("key", false) ? "yes" : "no");
}

void stepPermissions() {
  // setUpDesktop granted screen recording and withheld accessibility. The checks for missing trust
  // have to stay ahead of vtos_configure, since their answers change after it.
  check(VT(vt_screen_recording_ok)() == 1, "vt_screen_recording_ok is not 1");
  check(VT(vt_accessibility_ok)() == 0, "vt_accessibility_ok is 1 before the user trusted the host");
  check(VT(vt_input_lock_available)() == 0, "vt_input_lock_available is 1 without accessibility trust");
  VT(vt_accessibility_prompt)();
  note("asked for accessibility trust; the local user grants it in the settings");
  // The demo plays the local user here and grants what the prompt asked for. stepLock depends on
  // this trust.
  vtos_configure(R"({"permissions": {"screenRecording": true, "accessibility": true}})");
  check(VT(vt_accessibility_ok)() == 1, "vt_accessibility_ok is not 1 once trusted");
  check(VT(vt_input_lock_available)() == 1, "vt_input_lock_available is not 1 once trusted");
  check(VT(vt_screen_recording_request)() == 1, "vt_screen_recording_request is not 1 with the permission granted");
  auto state = desktopState();
  if (state.contains("prompts")) {
    auto prompts = state["prompts"].dump();
    check(prompts.find("accessibility") != std::string::npos, "no accessibility prompt was shown: %s",
          prompts.c_str());
    note("prompts shown: %s", prompts.c_str());
  }
  int32_t uid = VT(vt_console_uid)();
  std::string name = takeText(VT(vt_console_username)());
  check(uid == 501 && name == "mara", "console user %d \"%s\", expected 501 \"mara\"", uid, name.c_str());
  summary("screen recording granted, accessibility trusted after the prompt; console user mara (501)");
}

// The technician asks; the local user answers `answer` (or not at all).
int32_t askConsent(int32_t seconds, const char *answer) {
  std::atomic<bool> sawDialog{false};
  std::atomic<int> pressed{-2};
  // vt_consent_ask holds its caller until there is a result, so the local user needs a thread of
  // their own, started before the call.
  std::thread localUser([&] {
    if (!waitFor(3000, [] { return windowTitled(kDialogTitle).has_value(); })) return;
    sawDialog = true;
    // Taken before the answer, because the press closes the dialog.
    snapshot("dialog");
    if (answer) pressed = vtos_press(answer);
  });
  auto start = std::chrono::steady_clock::now();
  int32_t result = VT(vt_consent_ask)(kTechnician, seconds);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Joined before the first check: a check throws, and destroying a thread that is still joinable
  // ends the program. The thread also uses this function's variables by reference.
  localUser.join();
  check(sawDialog, "the consent dialog did not come up");
  if (answer) check(pressed == 0, "the local user could not press \"%s\"", answer);
  note("vt_consent_ask(\"%s\", %d) = %d after %.2f s", kTechnician, seconds, result, took);
  check(waitFor(2000, [] { return !windowTitled(kDialogTitle).has_value(); }), "the consent dialog stayed open");
  return result;
}

void stepConsentUnanswered() {
  VT(vt_panel_set_status)("Anfrage von Jonas Berg …", VT_STATUS_BLUE);
  int32_t r = askConsent(2, nullptr);
  check(r == 4, "vt_consent_ask returned %d for a request nobody answered, expected 4", r);
  summary("nobody answered within 2 s: 4 (no answer); the host refuses the connection");
  VT(vt_panel_set_status)("Anfrage verfallen", VT_STATUS_RED);
}

void stepConsentAllowed() {
  VT(vt_panel_set_status)("Anfrage von Jonas Berg …", VT_STATUS_BLUE);
  int32_t r = askConsent(30, "Zulassen");
  check(r == 2, "vt_consent_ask returned %d after \"Zulassen\", expected 2", r);
  VT(vt_panel_set_status)("Verbunden mit Jonas Berg", VT_STATUS_GREEN);
  summary("the local user pressed \"Zulassen\": 2 (allowed)");
}

void stepDisplays() {
  VT(vt_screen_refresh)();
  int32_t n = VT(vt_screen_count)();
  check(n == 2, "vt_screen_count is %d, expected 2", n);
  for (int32_t i = 0; i < n; ++i) {
    double x, y, w, h, scale;
    int32_t pw, ph;
    int32_t r = VT(vt_screen_geometry)(i, &x, &y, &w, &h, &pw, &ph, &scale);
    check(r == 0, "vt_screen_geometry(%d) returned %d", i, r);
    const auto &d = kDisplays[i];
    note("display %d: origin (%g, %g), %g x %g points, %d x %d pixels, scale %g", i + 1, x, y, w, h, pw, ph, scale);
    // The expected numbers come from kDisplays, with pixels as points times scale: 1440 x 2 =
    // 2880. All are whole numbers, so comparing doubles for equality is exact.
    check(x == d.x && y == d.y && w == d.w && h == d.h && pw == d.w * d.scale && ph == d.h * d.scale &&
              scale == d.scale,
          "display %d has the wrong geometry", i + 1);
  }
  summary("2 displays: 1440 x 900 at 2x (main), 1280 x 800 at 1x to its right");
}

void startCapture(int display) {
  // Set before the call, so that after a failed start the picture's text says that capture did not
  // start rather than that it was not yet asked for.
  captureTried = true;
  int32_t w = 0, h = 0;
  int32_t r = VT(vt_capture_start)(display, 1, &w, &h);
  check(r == 0, "vt_capture_start(%d) returned %d%s", display, r,
        r == -3 ? " (the stream reported an error on starting)" : "");
  const auto &d = kDisplays[display];
  check(w == d.w * d.scale && h == d.h * d.scale, "capture size %d x %d, expected %g x %g", w, h, d.w * d.scale,
        d.h * d.scale);
  tech.display = display;
  // Display 1 is started while display 2 is still being captured. Forgetting the old frame keeps
  // it from ending the wait below.
  tech.hasFrame = false;
  captureStarted = true;
  tech.frame.bgra.assign(static_cast<size_t>(w) * h * 4, 0);
  auto start = std::chrono::steady_clock::now();
  check(tech.waitFor(5000, [] { return true; }), "no frame within 5 s of the start");
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  check(tech.frame.width == w && tech.frame.height == h, "frame of %d x %d", tech.frame.width, tech.frame.height);
  // The two displays have different desktop pictures, so the colour at the spot also tells whether
  // the right display is captured.
  Rgb spot = tech.at(d.spotX, d.spotY);
  check(spot.near(d.picture), "the captured frame shows %s where the desktop picture is %s", spot.text().c_str(),
        d.picture.text().c_str());
  int more = tech.settle();
  summary("capturing display %d: %d x %d, first frame after %.0f ms, %d more while settling", display + 1, w, h, ms,
          more);
}

void stepPointer() {
  int32_t a0 = clicksOf(0), c0 = clicksOf(2);
  int64_t mark = deliveredTotal();
  VT(vt_input_mouse)(kOnWindowA.x, kOnWindowA.y, 0, 0, 0);
  VT(vt_input_mouse)(kOnWindowA.x, kOnWindowA.y, 1, 1, 0);
  VT(vt_input_mouse)(kOnWindowA.x, kOnWindowA.y, 1, 0, 0);
  // Three calls give five events: the move posts one mouseMoved, the press a mouseMoved before its
  // down, and the release a leftMouseDragged before its up. The other steps that inject a full
  // click expect the same pairs.
  expectDelivered(mark, {"mouseMoved", "mouseMoved", "leftMouseDown", "leftMouseDragged", "leftMouseUp"},
                  "move and left click");
  check(clicksOf(0) == a0 + 1, "the other application's window got %d clicks, expected 1", clicksOf(0) - a0);
  // Each group of calls gets a new mark, otherwise the events already checked would be counted
  // again.
  mark = deliveredTotal();
  VT(vt_input_mouse)(kOnWindowC.x, kOnWindowC.y, 2, 1, 0);
  VT(vt_input_mouse)(kOnWindowC.x, kOnWindowC.y, 2, 0, 0);
  expectDelivered(mark, {"mouseMoved", "rightMouseDown", "rightMouseDragged", "rightMouseUp"}, "right click");
  check(clicksOf(2) == c0 + 1, "the window on display 2 got %d presses, expected 1", clicksOf(2) - c0);
  mark = deliveredTotal();
  VT(vt_input_mouse)(700, 820, 0, 0, 0);
  expectDelivered(mark, {"mouseMoved"}, "move back to display 1");
  auto cursor = desktopState()["cursor"];
  check(cursor[0].get<double>() == 700 && cursor[1].get<double>() == 820, "the pointer is at %s, expected [700, 820]",
        cursor.dump().c_str());
  tech.settle();
  summary("left click on another application's window, right click on display 2, pointer at (700, 820)");
}

void stepDrag() {
  auto panel = panelWindow(kPanelTitle);
  check(panel.has_value(), "the panel is gone");
  Box before = displayFrame(*panel);
  // The drag ends 80 points to the right of this point and 40 below it, which is how far the panel
  // has to move.
  Point p{before.x + 10, before.y + before.h / 2}; // the panel's background, left of its cards
  int64_t mark = deliveredTotal();
  VT(vt_input_mouse)(p.x, p.y, 1, 1, 0);
  // Passed with button 0, these moves still arrive as leftMouseDragged, because the left button is
  // held since the call above. With two events for the press and two for the release that makes
  // six.
  VT(vt_input_mouse)(p.x + 40, p.y + 20, 0, 0, 0);
  VT(vt_input_mouse)(p.x + 80, p.y + 40, 0, 0, 0);
  VT(vt_input_mouse)(p.x + 80, p.y + 40, 1, 0, 0);
  expectDelivered(mark,
                  {"mouseMoved", "leftMouseDown", "leftMouseDragged", "leftMouseDragged", "leftMouseDragged",
                   "leftMouseUp"},
                  "drag");
  // The window is looked up again because `panel` is a copy of its state from before the drag.
  Box after = displayFrame(*panelWindow(kPanelTitle));
  check(after.x == before.x + 80 && after.y == before.y + 40, "the panel moved from (%g, %g) to (%g, %g), not by (80, 40)",
        before.x, before.y, after.x, after.y);
  tech.settle();
  summary("dragged the panel by its background from (%g, %g) to (%g, %g)", before.x, before.y, after.x, after.y);
}

void stepScroll() {
  int64_t mark = deliveredTotal();
  VT(vt_input_mouse)(kOnWindowA.x, kOnWindowA.y, 0, 0, 360);
  VT(vt_input_mouse)(kOnWindowA.x, kOnWindowA.y, 0, 0, -240);
  // A wheel amount of 120 is one line: 360 arrives as 3 lines and -240 as -2. Each call moves the
  // pointer first, so the scroll events are entries 1 and 3.
  auto got = expectDelivered(mark, {"mouseMoved", "scrollWheel", "mouseMoved", "scrollWheel"}, "scroll");
  if (got[1].contains("lines"))
    check(got[1]["lines"] == 3 && got[3]["lines"] == -2, "scrolled %s and %s lines, expected 3 and -2",
          got[1]["lines"].dump().c_str(), got[3]["lines"].dump().c_str());
  tech.settle();
  summary("scrolled 3 lines down and 2 up over another application's window");
}

void stepKeys() {
  const uint64_t shift = VT_FLAG_SHIFT;
  int64_t mark = deliveredTotal();
  VT(vt_input_key)(VT_KEY_H, 1, 0);
  VT(vt_input_key)(VT_KEY_H, 0, 0);
  VT(vt_input_key)(VT_KEY_I, 1, shift);
  VT(vt_input_key)(VT_KEY_I, 0, shift);
  auto got = expectDelivered(mark, {"keyDown", "keyUp", "keyDown", "keyUp"}, "keys");
  // Expected values by position in `got`, which has four entries because expectDelivered compared
  // the types already. Shift comes along as a flag on the key itself; no event of its own is
  // expected for it.
  const int codes[] = {VT_KEY_H, VT_KEY_H, VT_KEY_I, VT_KEY_I};
  const uint64_t flags[] = {0, 0, shift, shift};
  for (int i = 0; i < 4; ++i)
    check(got[i].value("keyCode", -1) == codes[i] && got[i].value("flags", uint64_t(1)) == flags[i],
          "key event %d arrived as %s", i, got[i].dump().c_str());
  summary("typed h and shift-i; the desktop got each key down and up with its flags");
}

void stepPanelActions() {
  check(vtos_press("ONLINE") == 0, "the local user found no ONLINE switch");
  // The callback runs on the main thread and the step on another, so its effect has to be waited
  // for.
  check(waitFor(2000, [] { return calls.toggle == 1; }) && calls.lastToggle == 1,
        "onToggle was called %d times, last with %d; expected once with 1", calls.toggle.load(), calls.lastToggle.load());
  check(vtos_press("↻") == 0, "the local user found no refresh button");
  check(waitFor(2000, [] { return calls.refresh == 1; }), "onRefresh was not called");
  check(waitFor(2000, [] {
          auto p = panelWindow(kPanelTitle);
          return p && showsText(*p, kRenewedPassword);
        }),
        "the renewed password does not show in the panel");
  check(vtos_press("⚙") == 0, "the local user found no options button");
  check(waitFor(2000, [] { return calls.options == 1; }), "onOptions was not called");
  // Placed after the three callbacks have come, so each had the chance to set offMain.
  checkCallbacksOnMain();
  tech.settle();
  summary("the local user switched to ONLINE, renewed the password (%s) and opened the options", kRenewedPassword);
}

void stepClipboardToTechnician() {
  int64_t before = VT(vt_clipboard_changecount)();
  check(vtos_press(kCopyLabel) == 0, "the local user found no \"%s\" button", kCopyLabel);
  check(waitFor(2000, [&] { return VT(vt_clipboard_changecount)() != before; }),
        "the change count stayed at %lld after the copy", static_cast<long long>(before));
  std::string text = takeText(VT(vt_clipboard_get)());
  check(text == kMachineId, "the clipboard holds \"%s\", expected \"%s\"", text.c_str(), kMachineId);
  summary("the local user copied the ID; change count %lld → %lld; \"%s\" goes to the technician",
          static_cast<long long>(before), static_cast<long long>(VT(vt_clipboard_changecount)()), text.c_str());
}

void stepClipboardFromTechnician() {
  // The umlaut and the ß take more than one byte in UTF-8, so the comparison below also shows that
  // the encoding survives the round trip.
  const char *text = "Grüße vom Techniker: Ticket #4711";
  int64_t before = VT(vt_clipboard_changecount)();
  int32_t r = VT(vt_clipboard_set)(text);
  check(r == 0, "vt_clipboard_set returned %d%s", r, r == -1 ? " (the pasteboard refused the text)" : "");
  int64_t after = VT(vt_clipboard_changecount)();
  check(after > before, "the change count did not grow (%lld)", static_cast<long long>(after));
  std::string back = takeText(VT(vt_clipboard_get)());
  check(back == text, "the clipboard holds \"%s\"", back.c_str());
  note("the technician's text is on the local clipboard: \"%s\"", back.c_str());
  using PutImage = int32_t (*)(void);
  // Optional like vtos_wait_events: with a desktop that lacks it, the step ends after the text
  // half with a summary of its own.
  auto putImage = reinterpret_cast<PutImage>(dlsym(RTLD_DEFAULT, "vtos_pasteboard_put_image"));
  if (!putImage) {
    summary("the technician's text arrived on the local clipboard (change count %lld → %lld)",
            static_cast<long long>(before), static_cast<long long>(after));
    return;
  }
  putImage();
  int64_t image = VT(vt_clipboard_changecount)();
  check(image > after, "the change count did not grow for the copied image");
  // The raw pointer is kept, as takeText would turn the expected null into an empty string.
  char *none = VT(vt_clipboard_get)();
  check(none == nullptr, "vt_clipboard_get gave text for a pasteboard that holds only an image");
  note("the local user copied an image: no plain text, nothing goes to the technician");
  summary("the technician's text arrived on the local clipboard (change count %lld → %lld); then the local user "
          "copied an image (%lld → %lld), which has no text for the technician",
          static_cast<long long>(before), static_cast<long long>(after), static_cast<long long>(after),
          static_cast<long long>(image));
}

void stepLock() {
  check(VT(vt_input_lock_available)() == 1, "the input lock is not available");
  VT(vt_input_lock)(1);
  // Waits until work that the lock posted to the main queue has run, so that the click below meets
  // the lock.
  barrier();
  int32_t a0 = clicksOf(0);
  int64_t mark = deliveredTotal();
  vtos_click(kOnWindowA.x, kOnWindowA.y);
  vtos_key(4, 1, 0);
  vtos_key(4, 0, 0);
  // Events that got past the lock need time to arrive; without the wait an empty list would prove
  // little.
  waitEvents();
  auto local = deliveredSince(mark);
  check(clicksOf(0) == a0 && local.empty(), "local input got through the lock: the desktop delivered %zu local events (window clicks: %d) %s",
        local.size(), clicksOf(0) - a0, local.dump().c_str());
  note("the local user's click and key were dropped");
  snapshot("local click dropped");
  // The lock is meant to stop local input alone, so the same click injected by the library has to
  // pass while it holds. It stays on until stepUnlock.
  mark = deliveredTotal();
  VT(vt_input_mouse)(kOnWindowA.x, kOnWindowA.y, 1, 1, 0);
  VT(vt_input_mouse)(kOnWindowA.x, kOnWindowA.y, 1, 0, 0);
  expectDelivered(mark, {"mouseMoved", "leftMouseDown", "leftMouseDragged", "leftMouseUp"}, "injected click");
  check(clicksOf(0) == a0 + 1, "the technician's click did not reach the window");
  tech.settle();
  summary("local click and key dropped; the technician's click passed");
}

void stepBlank() {
  // The covers stay up through the next steps until stepUnblank, which is why stepWallpaperHidden
  // and stepBanner look at the technician's frame and not at the local view.
  VT(vt_blank)(1);
  barrier();
  check(waitFor(2000, [] { return countBlankWindows() == 2; }), "%d blanking windows, expected one per display",
        countBlankWindows());
  for (int i = 0; i < 2; ++i) {
    Rgb spot = localSpot(i);
    check(!spot.near(kDisplays[i].picture, 20), "display %d still shows its desktop locally %s", i + 1,
          spot.text().c_str());
  }
  tech.settle(300);
  // While the covers hide the desktop locally, the captured frame must still show the desktop
  // picture at the same point.
  Rgb seen = tech.at(kDisplays[0].spotX, kDisplays[0].spotY);
  check(seen.near(kDisplays[0].picture), "the captured frame shows the blanking notice (%s where the desktop is %s)",
        seen.text().c_str(), kDisplays[0].picture.text().c_str());
  // Capture shows windows whatever their sharing type: the capture leaves the
  // blanking windows out through its filter.
  auto covers = blankWindowIds(), excluded = excludedFromCapture();
  check(excluded == covers, "the capture leaves out windows %s, not the blanking windows %s", idList(excluded).c_str(),
        idList(covers).c_str());
  note("the capture leaves out the blanking windows %s", idList(covers).c_str());
  summary("both displays show the notice locally; the technician still sees the desktop");
}

void stepWallpaperHidden() {
  VT(vt_wallpaper_hide)(1);
  barrier();
  check(tech.waitFor(3000, [] { return tech.at(kDisplays[0].spotX, kDisplays[0].spotY).near(kSolid); }),
        "the technician sees %s, not the flat dark picture", tech.at(kDisplays[0].spotX, kDisplays[0].spotY).text().c_str());
  // Display 2 is covered and not captured: its picture is read from the desktop.
  auto pictureOf = [](uint32_t display) {
    for (const auto &p : desktopState().value("desktopPictures", nlohmann::json::array()))
      if (p.value("displayID", 0u) == display && p["picture"].is_string()) return p["picture"].get<std::string>();
    return std::string();
  };
  std::string solid = supportFolder() + "/vt-wallpaper-solid.png";
  check(waitFor(2000, [&] { return pictureOf(2) == solid; }), "display 2 shows %s, not the flat dark picture",
        pictureOf(2).c_str());
  // With exceptions switched off, bad JSON gives a discarded value, which is no object, so the
  // check below reports it in place of a parse error. A missing file reads as empty text and ends
  // the same way.
  auto records = nlohmann::json::parse(readFile(restoreFile()), nullptr, false);
  check(records.is_object(), "no readable restore file");
  // Recorded by display UUID, which outlives a restart that renumbers the displays.
  auto recorded = [&](uint32_t display) {
    // Finds the display's UUID in the desktop's screen list, then the record under that UUID. If
    // either is missing the path is empty, which fails the comparison below.
    for (const auto &s : desktopState().value("screens", nlohmann::json::array()))
      if (s.value("displayID", 0u) == display && records.contains(s.value("uuid", std::string())))
        return records[s["uuid"].get<std::string>()].value("picture", std::string());
    return std::string();
  };
  check(recorded(1) == pictureFile(1) && recorded(2) == pictureFile(2), "the restore file holds %s",
        records.dump().c_str());
  note("restore file: %s", records.dump().c_str());
  tech.settle();
  summary("both desktop pictures replaced by the flat dark one; both originals recorded");
}

void stepBanner() {
  const char *text = "Fernwartung aktiv: Jonas Berg sieht diesen Bildschirm";
  VT(vt_banner_show)(text);
  barrier();
  auto banner = libraryWindow([&](const nlohmann::json &w) { return showsText(w, text); });
  check(banner.has_value(), "no banner window shows the text");
  // stepBannerHidden and stepPersonStopsSharing recognise the banner by this level.
  check(banner->value("level", 0) == 1000, "the banner's level is %d", banner->value("level", 0));
  check(tech.waitFor(3000, [] { return tech.at(kBannerX, kBannerY).near(kBanner, 6); }),
        "the technician does not see the banner (%s at its place)", tech.at(kBannerX, kBannerY).text().c_str());
  auto f = displayFrame(*banner);
  tech.settle();
  // The screens are still blanked: the covers lie above every window, the
  // banner's too, so only the technician's frame shows the banner.
  snapshot("", "", "the blanking cover lies above every window, so the local user sees the notice, not the banner; "
                   "the technician's frame shows the banner");
  summary("banner %g x %g at (%g, %g), seen by the technician too; locally the blanking cover lies above it", f.w,
          f.h, f.x, f.y);
}

void stepPanelUpdates() {
  const char *status = "Techniker arbeitet";
  const char *password = "z9p-40d";
  VT(vt_panel_set_status)(status, VT_STATUS_BLUE);
  VT(vt_panel_set_password)(password);
  // A tab separates label and value, a newline the rows.
  VT(vt_panel_set_rows)("Techniker\tJonas Berg\nBildschirm\tDisplay 1, 2880 × 1800\nSitzung seit\t19:42");
  VT(vt_panel_set_copytext)("482 913 557 / z9p-40d");
  VT(vt_panel_set_toggle)(0);
  barrier();
  auto panel = panelWindow(kPanelTitle);
  check(panel.has_value(), "the panel is gone");
  for (const char *t : {status, password, "Techniker", "Jonas Berg", "Display 1, 2880 × 1800", "19:42"})
    check(showsText(*panel, t), "the panel does not show \"%s\"", t);
  // stepPanelActions brought the count to 1. Setting the switch from the host's side must not look
  // like a click of the local user, so the count has to stay there.
  check(calls.toggle == 1, "vt_panel_set_toggle called onToggle");
  tech.settle();
  summary("status, password, rows and switch (LAN) updated; the technician sees them, the local user sees the notice");
}

void stepInputReset() {
  int64_t mark = deliveredTotal();
  VT(vt_input_mouse)(kOnWindowA.x, kOnWindowA.y, 1, 1, 0);
  // The first reset has to release the left button pressed above, and the second finds nothing
  // held: one leftMouseUp in all, without the leftMouseDragged that an ordinary release posts
  // before it.
  VT(vt_input_reset)();
  VT(vt_input_reset)();
  expectDelivered(mark, {"mouseMoved", "leftMouseDown", "leftMouseUp"}, "reset");
  summary("the button the technician still held was released, once");
}

void stepUnlock() {
  if (!planted("skip:unlock")) VT(vt_input_lock)(0);
  barrier();
  int32_t a0 = clicksOf(0);
  vtos_click(kOnWindowA.x, kOnWindowA.y);
  check(clicksOf(0) == a0 + 1, "the local user's click is still dropped after unlocking");
  summary("the local user's clicks reach the windows again");
}

void stepUnblank() {
  if (!planted("skip:unblank")) VT(vt_blank)(0);
  barrier();
  check(waitFor(2000, [] { return countBlankWindows() == 0; }), "%d blanking windows left", countBlankWindows());
  // The covers go at once; the capture's filter follows them.
  check(waitFor(2000, [] { return excludedFromCapture().empty(); }), "the capture still leaves out windows %s",
        idList(excludedFromCapture()).c_str());
  // The desktop pictures are still hidden at this point, so the flat dark colour is expected, not
  // each display's own picture.
  for (int i = 0; i < 2; ++i)
    check(waitFor(2000, [i] { return localSpot(i).near(kSolid); }), "display %d shows %s locally", i + 1,
          localSpot(i).text().c_str());
  summary("the notice is gone; the local user sees the flat dark desktop");
}

void stepWallpaperRestored() {
  if (!planted("skip:wallpaper")) VT(vt_wallpaper_hide)(0);
  barrier();
  for (int i = 0; i < 2; ++i)
    check(waitFor(3000, [i] { return localSpot(i).near(kDisplays[i].picture); }),
          "the desktop picture of display %d was not restored (it shows %s)", i + 1, localSpot(i).text().c_str());
  check(tech.waitFor(3000, [] { return tech.at(kDisplays[0].spotX, kDisplays[0].spotY).near(kDisplays[0].picture); }),
        "the technician does not see display 1's picture again");
  // The file names pictures that still have to be put back, so it must not outlive them.
  check(waitFor(1000, [] { return !fs::exists(restoreFile()); }), "the restore file is still there");
  tech.settle();
  summary("both desktop pictures are back; the restore file is gone");
}

void stepBannerHidden() {
  if (!planted("skip:banner")) VT(vt_banner_hide)();
  barrier();
  check(!libraryWindow([](const nlohmann::json &w) { return w.value("level", 0) == 1000; }),
        "the banner is still shown");
  check(tech.waitFor(3000, [] { return !tech.at(kBannerX, kBannerY).near(kBanner, 6); }),
        "the technician still sees the banner");
  tech.settle();
  summary("banner hidden");
}

void stepCaptureStopped() {
  // The picture comes first, since after the stop there is no technician's frame to show.
  snapshot("", "last frame before the stop");
  if (!planted("skip:capture")) VT(vt_capture_stop)();
  // Makes poll return without asking the library and lets snapshot report a stopped capture.
  tech.display = -1;
  uint8_t byte;
  int32_t w = 0, h = 0;
  int32_t r = VT(vt_capture_frame)(&byte, 1, &w, &h);
  check(r == -2, "vt_capture_frame gives %d after the stop, expected -2", r);
  check(waitFor(3000, [] { return desktopState().value("streams", nlohmann::json::array()).empty(); }),
        "a capture stream still runs");
  summary("capture stopped; no stream runs");
}

// The person at the machine clicks "Stop sharing": only the stream's
// delegate hears of it. The host sees the reason and ends the session.
void stepPersonStopsSharing() {
  // stepCaptureStopped ended the earlier capture, so this step needs one of its own.
  startCapture(0);
  const char *text = "Fernwartung aktiv: Jonas Berg sieht diesen Bildschirm";
  VT(vt_input_lock)(1);
  VT(vt_banner_show)(text);
  barrier();
  check(waitFor(2000, [] { return lib().vt_input_lock_state() == VT_LOCK_HELD; }), "the input lock does not hold");
  note("the person at the machine clicks \"Stop sharing\"");
  // The fault plays the click. It is taken back as soon as the stop was seen or the wait ended, so
  // that it does not reach a later stream.
  vtos_fault("stream.stopByUser", 1, 0);
  bool stopped = waitFor(3000, [] { return lib().vt_capture_stop_reason() == VT_CAPTURE_USER_STOPPED; });
  vtos_fault("stream.stopByUser", 0, 0);
  int32_t reason = VT(vt_capture_stop_reason)();
  check(stopped && reason == VT_CAPTURE_USER_STOPPED, "vt_capture_stop_reason gives %d, expected 1", reason);
  uint8_t byte;
  int32_t w = 0, h = 0;
  int32_t r = VT(vt_capture_frame)(&byte, 1, &w, &h);
  check(r == -2, "vt_capture_frame gives %d after the person stopped sharing, expected -2", r);
  tech.display = -1;
  // The host ends the session: nothing is shared any more.
  VT(vt_panel_set_status)("Freigabe beendet", 3);
  VT(vt_banner_hide)();
  VT(vt_input_lock)(0);
  barrier();
  auto panel = panelWindow(kPanelTitle);
  check(panel && showsText(*panel, "Freigabe beendet"), "the panel does not show that sharing ended");
  check(!libraryWindow([](const nlohmann::json &w) { return w.value("level", 0) == 1000; }),
        "the banner is still shown");
  int32_t lock = VT(vt_input_lock_state)();
  check(lock == VT_LOCK_OFF, "vt_input_lock_state gives %d after the session ended, expected 0", lock);
  check(desktopState().value("streams", nlohmann::json::array()).empty(), "a capture stream still runs");
  summary("the person stopped sharing: stop reason 1; the host ended the session (status, banner hidden, lock off)");
}

void stepGuidedPanel() {
  VT(vt_panel_show_go)(kGuidedTitle, "Muster IT-Service GmbH", "Nennen Sie dem Techniker Ihre ID und das Passwort.",
                       "Ihre ID", kMachineId, "Passwort", "c8w-13n", "Kopieren", kMachineId, kPermsLabel,
                       "Beenden", "Die Verbindung ist Ende-zu-Ende verschlüsselt. Sie können sie jederzeit beenden.",
                       onQuit, onRefresh);
  std::optional<nlohmann::json> panel;
  check(waitFor(3000, [&] { return (panel = panelWindow(kGuidedTitle)).has_value(); }),
        "no guided panel came up");
  VT(vt_panel_set_password)("h5v-62s");
  VT(vt_panel_set_status)("Bereit", VT_STATUS_GREEN);
  barrier();
  // Read again, since the earlier copy still holds the texts from before the update.
  panel = panelWindow(kGuidedTitle);
  check(panel && showsText(*panel, "h5v-62s") && showsText(*panel, "Bereit"),
        "the guided panel does not show the new password and status");
  check(vtos_press(kPermsLabel) == 0, "the local user found no \"%s\" button", kPermsLabel);
  auto state = desktopState();
  if (state.contains("openedURLs")) {
    auto urls = state["openedURLs"].dump();
    check(urls.find("Privacy_ScreenCapture") != std::string::npos, "opened %s", urls.c_str());
    note("opened %s", urls.c_str());
  }
  auto f = displayFrame(*panel);
  summary("guided panel %g x %g; the local user opened the screen-recording settings", f.w, f.h);
}

void stepClose() {
  auto panel = panelWindow(kGuidedTitle);
  check(panel.has_value(), "the guided panel is gone");
  Box f = displayFrame(*panel);
  note("the local user clicks the close button at (%g, %g)", f.x + 14, f.y + 14);
  // The click lands 14 points in from the window's corner on both axes. onQuit then ends the loop,
  // and runSession finishes this step.
  vtos_click(f.x + 14, f.y + 14);
  check(waitFor(3000, [] { return calls.quit == 1; }), "onQuit was not called");
  checkCallbacksOnMain();
}

struct Step {
  const char *title;
  void (*body)();
};

// The order carries meaning: accessibility trust comes before the input lock, capture before the
// checks of what the technician sees, and the lock, the covers, the hidden pictures and the banner
// are undone further down. Display 1 is captured after display 2, so the later steps read its
// frame. The titles "repair" and "panel, standard layout" must match the ones runSession gives
// callsFor.
const Step kHostSteps[] = {
    {"repair", stepRepair},
    {"panel, standard layout", stepPanel},
    {"permissions checked", stepPermissions},
    {"consent left unanswered", stepConsentUnanswered},
    {"consent allowed", stepConsentAllowed},
    {"displays listed", stepDisplays},
    {"capture display 2", [] { startCapture(1); }},
    {"capture display 1", [] { startCapture(0); }},
    {"technician's pointer and clicks", stepPointer},
    {"technician's drag", stepDrag},
    {"technician's scroll", stepScroll},
    {"technician's keys", stepKeys},
    {"panel used by the local user", stepPanelActions},
    {"clipboard to the technician", stepClipboardToTechnician},
    {"clipboard from the technician", stepClipboardFromTechnician},
    {"local input locked", stepLock},
    {"screens blanked", stepBlank},
    {"desktop pictures hidden", stepWallpaperHidden},
    {"banner shown", stepBanner},
    {"status, password and rows updated", stepPanelUpdates},
    {"held buttons released", stepInputReset},
    {"local input unlocked", stepUnlock},
    {"screens unblanked", stepUnblank},
    {"desktop pictures restored", stepWallpaperRestored},
    {"banner hidden", stepBannerHidden},
    {"capture stopped", stepCaptureStopped},
    {"the person stops sharing", stepPersonStopsSharing},
    {"panel, guided layout", stepGuidedPanel},
};
// Kept out of kHostSteps because hostThread runs it on condition that the others passed, and
// leaves it open when it passes.
const char *kCloseTitle = "panel closed by the local user";

// Ctrl-C (or a termination request) while the live page stays up.
volatile std::sig_atomic_t interrupted = 0;
void onInterrupt(int) { interrupted = 1; }

bool runStep(const char *title, void (*body)(), bool keepOpen = false) {
  // Watched live, each step shows for a while before the next begins.
  if (opts.live) {
    std::printf("demo: step \"%s\"\n", title);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  }
  Report::shared().begin(title);
  pictured = false;
  // An empty text stands for success from here on. Failed checks arrive as StepFailed, errors such
  // as a JSON member of the wrong type as std::exception; both end the step and not the program.
  std::string why;
  try {
    body();
  } catch (const StepFailed &f) {
    why = f.why;
  } catch (const std::exception &e) {
    why = e.what();
  }
  // With `keepOpen` a passed step stays open for the caller, who must call end; a failed one is
  // finished here in either case.
  if (!why.empty() || !keepOpen) {
    if (!pictured) {
      try {
        // Still inside the step, so the picture shows the state the step left. A failed check in
        // here is swallowed, so that it does not replace the step's own result.
        snapshot();
      } catch (const StepFailed &) {
      }
    }
    Report::shared().end(why.empty(), why);
  }
  return why.empty();
}

// After a failure: undo what the session may have left, without checks.
void undoAll() {
  // Goes straight to the function pointers and passes over null ones, so a library that lacks an
  // export still has the rest undone.
  auto &l = lib();
  if (l.vt_input_reset) l.vt_input_reset();
  if (l.vt_input_lock) l.vt_input_lock(0);
  if (l.vt_blank) l.vt_blank(0);
  if (l.vt_wallpaper_hide && !planted("skip:wallpaper")) l.vt_wallpaper_hide(0);
  if (l.vt_banner_hide) l.vt_banner_hide();
  if (l.vt_capture_stop) l.vt_capture_stop();
  tech.display = -1;
  // Waits for the posted work to run before hostThread stops the loop.
  barrier();
}

// The host's thread: the connection from the repair check to the close.
bool closeOpen = false;
void hostThread() {
  size_t i = 0, n = sizeof kHostSteps / sizeof kHostSteps[0];
  bool ok = true;
  // runStep stands on the left of && so that it runs even when `ok` is already false, as happens
  // with keepGoing. Without keepGoing the loop ends after the first failure with `i` at the next
  // step.
  for (; i < n && (ok || opts.keepGoing); ++i) ok = runStep(kHostSteps[i].title, kHostSteps[i].body) && ok;
  if (ok) {
    closeOpen = runStep(kCloseTitle, stepClose, true);
    if (closeOpen) return; // onQuit stopped the loop
  } else {
    for (; i < n; ++i) Report::shared().notRun(kHostSteps[i].title);
    if (!opts.keepGoing) Report::shared().notRun(kCloseTitle);
    undoAll();
  }
  // Without this vt_runloop_run would not return and runSession would not get to its join. After a
  // passed close the return above skips it.
  if (lib().vt_runloop_stop) lib().vt_runloop_stop();
}

// A picture of `w` x `h` pixels in `base`: a soft glow and soft diagonal
// ridges that fade out with the distance from it, all of them smooth (no
// edge a scaled-up picture would show), so that the bottom-left corner,
// where the demo checks the colour, stays flat.
Frame desktopPicture(int32_t w, int32_t h, Rgb base) {
  Frame f{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  auto bump = [](double d, double radius) { // 1 at the centre, 0 from `radius` on, smooth at both
    double t = d / radius;
    return t < 1 ? (1 - t * t) * (1 - t * t) : 0.0;
  };
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      double u = (x + 0.5) / w, v = (y + 0.5) / h;
      // `u` and `v` run from 0 to 1 over the picture, so the vertical part is scaled by h / w to
      // make the glow round in pixels. At display 1's spot, with u 0.028 and v 0.956, `d` is about
      // 0.68, beyond the radii 0.3 and 0.55 used below, and the base colour stays pure.
      double d = std::hypot(u - 0.62, (v - 0.42) * h / w);
      double ridge = std::pow(0.5 + 0.5 * std::cos(2 * M_PI * (u + v) * 7), 8);
      // At most 0.35 + 0.12 = 0.47, the share by which each channel moves towards 255, so the
      // result stays within a byte.
      double light = 0.35 * bump(d, 0.3) + 0.12 * ridge * bump(d, 0.55);
      uint8_t *p = f.bgra.data() + (static_cast<size_t>(y) * w + x) * 4;
      p[0] = static_cast<uint8_t>(std::lround(base.b + (255 - base.b) * light));
      p[1] = static_cast<uint8_t>(std::lround(base.g + (255 - base.g) * light));
      p[2] = static_cast<uint8_t>(std::lround(base.r + (255 - base.r) * light));
      p[3] = 255;
    }
  }
  return f;
}

// The desktop staged as an earlier session that ended while the pictures
// were hidden: display 1 still shows the flat dark picture and the restore
// file names its own picture, for the repair at the start.
void setUpDesktop() {
  fs::create_directories(pathOf("pictures"));
  fs::create_directories(pathOf("steps"));
  fs::create_directories(supportFolder());
  writePng(pictureFile(1), desktopPicture(480, 300, kDisplays[0].picture));
  writePng(pictureFile(2), desktopPicture(640, 400, kDisplays[1].picture));
  Frame solid{32, 32, {}};
  // This is kSolid in blue, green, red, alpha order; the two have to stay equal, as the steps
  // compare the screen with kSolid.
  for (int i = 0; i < 32 * 32; ++i) solid.bgra.insert(solid.bgra.end(), {32, 16, 11, 255});
  std::string solidFile = supportFolder() + "/vt-wallpaper-solid.png";
  writePng(solidFile, solid);
  // Keyed by the display's number, unlike the UUID keys that stepWallpaperHidden expects later.
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // library reads it.
  std::ofstream(restoreFile()) << nlohmann::json{{"1", pictureFile(1)}}.dump();

  nlohmann::json screens = nlohmann::json::array();
  for (const auto &d : kDisplays)
    screens.push_back({{"displayID", d.id},
                       {"bounds", {d.x, d.y, d.w, d.h}},
                       {"scale", d.scale},
                       {"desktopPicture", d.id == 1 ? solidFile : pictureFile(d.id)}});
  nlohmann::json config{{"screens", screens},
                        {"permissions", {{"screenRecording", true}, {"accessibility", false}}},
                        {"consoleUser", {{"name", "mara"}, {"uid", 501}}}};
  if (vtos_configure(config.dump().c_str()) != 0) std::fprintf(stderr, "demo-host: the desktop refused its setup\n");
  mainScreenHeight = kDisplays[0].h;
  // The windows leave the spots of kDisplays free: the leftmost one on display 1 starts at x 160
  // and the one on display 2 at 1640, to the right of the spots at 40 and 1480.
  otherWindow[0] = vtos_place_window(160, 120, 760, 480, 0);
  otherWindow[1] = vtos_place_window(620, 560, 520, 300, 0);
  otherWindow[2] = vtos_place_window(1640, 160, 800, 500, 0);
  vtos_cursor_move(700, 820);
}

void stepPrepare() {
  VT(vt_app_prepare)();
  int32_t policy = desktopState().value("activationPolicy", -2);
  check(policy == 1, "activation policy %d after vt_app_prepare, expected 1 (accessory)", policy);
  Rgb spot = localSpot(0);
  note("display 1 shows %s: the flat dark picture, with a restore file naming its own picture", spot.text().c_str());
  summary("application prepared (accessory). Display 1 shows the flat dark picture because the demo staged it, as "
          "a session that ended while the desktop pictures were hidden leaves it; the next step repairs it");
}

void showPanel() {
  // Leaves quietly; stepPanel then fails and names the missing export.
  if (!lib().vt_panel_show) return;
  recorded(lib().vt_panel_show, "vt_panel_show")("Veltrane", "Muster IT-Service GmbH", "Ihre ID", kMachineId, "Einmal-Passwort", "k7x-29q",
                      kCopyLabel, kMachineId, "Sitzung", "Die Verbindung ist Ende-zu-Ende verschlüsselt.", 1, 0, 1,
                      onQuit, onToggle, onOptions, onRefresh);
}

// What the real platform would have refused, had the session run there: a
// call that belongs to the main thread made elsewhere, or an ill-formed text.
void stepPlatformRules() {
  auto state = desktopState();
  // The default of -1 makes the check fail when the desktop does not report this count, instead of
  // passing for want of data.
  auto offMain = state.value("mainThreadViolations", int64_t{-1});
  check(offMain == 0, "%lld calls off the main thread: %s", static_cast<long long>(offMain),
        state.value("mainThreadViolationCalls", nlohmann::json::array()).dump().c_str());
  auto texts = state.value("textViolations", int64_t{-1});
  check(texts == 0, "%lld ill-formed texts: %s", static_cast<long long>(texts),
        state.value("textViolationCalls", nlohmann::json::array()).dump().c_str());
  summary("no call off the main thread, no ill-formed text");
}

} // namespace

int runSession(const Options &options) {
  opts = options;
  // The calling thread counts as the main thread from here on; it also enters the run loop below.
  mainThread = std::this_thread::get_id();
  auto started = std::chrono::steady_clock::now();
  Report::shared().open(opts.out);
  if (opts.live) {
    int port = vtos_serve("127.0.0.1:0");
    if (port < 0) return 2;
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    // With a token the server wants it in every request: the address carries it, so that it opens as printed.
    std::string query;
    if (const char *token = std::getenv("VT_HEADLESS_SERVE_TOKEN"); token && *token) {
      query = "?token=";
      for (const char *c = token; *c; ++c) {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(*c));
        // Letters, digits and -._~ stay as they are, anything else becomes % and two hex digits:
        // "a+b" is sent as "a%2Bb".
        query += std::isalnum(static_cast<unsigned char>(*c)) || std::strchr("-._~", *c) ? std::string(1, *c) : escaped;
      }
    }
    std::printf("demo: watch the session live at http://127.0.0.1:%d/%s\n", port, query.c_str());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(2)); // time to open the page
  }
  note("library: %s", opts.library.c_str());
  for (const auto &m : lib().missing) note("the library lacks %s", m.c_str());
  setUpDesktop();
  // Planted after the staging, which therefore runs without them, and before the first step. A
  // name the desktop does not know ends the run with code 2.
  for (const auto &plant : opts.plants) {
    if (plant.rfind("skip:", 0) == 0) continue;
    if (vtos_fault(plant.c_str(), 1, 0) != 0) {
      std::fprintf(stderr, "demo-host: the desktop has no fault \"%s\"\n", plant.c_str());
      return 2;
    }
    note("planted fault: %s", plant.c_str());
  }

  // Start-up on the main thread, as a host does it.
  bool ok = runStep("prepare", stepPrepare);
  if (ok && lib().vt_runloop_run) {
    // The two start-up calls are made before their steps begin, so callsFor names the step each
    // belongs to; the empty title ends that before the second thread starts.
    Report::shared().callsFor("repair");
    if (lib().vt_wallpaper_repair) recorded(lib().vt_wallpaper_repair, "vt_wallpaper_repair")();
    Report::shared().callsFor("panel, standard layout");
    showPanel();
    Report::shared().callsFor("");
    // Started before the loop because vt_runloop_run holds this thread until the loop is stopped.
    std::thread host(hostThread);
    lib().vt_runloop_run();
    host.join();
    // The closing step is still open here, so the checks, the summary and the picture below belong
    // to it, and end must follow.
    if (closeOpen) {
      // The loop ended through onQuit; the panel stays until the host hides it.
      std::string why;
      if (!panelWindow(kGuidedTitle)) why = "the panel closed itself; it should stay until the host hides it";
      if (why.empty()) summary("onQuit ran on the main thread; the loop stopped; the window stays");
      snapshot();
      Report::shared().end(why.empty(), why);
    }
  } else if (ok) {
    Report::shared().begin("run loop");
    Report::shared().end(false, "the library has no vt_runloop_run");
  }
  // `ok` is the result of "prepare" alone, so this check also runs after failed host steps.
  if (ok) runStep("the platform's rules kept", stepPlatformRules);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  Report::shared().writeIndex(seconds);
  Report::shared().close();
  size_t pictures = 0;
  for (const auto &e : fs::directory_iterator(pathOf("steps"))) pictures += e.path().extension() == ".png";
  // 0 when no step failed, 1 when one did; a set-up that could not be finished has returned 2
  // already.
  int code = 0;
  if (Report::shared().failed()) {
    std::printf("demo: FAILED at step \"%s\"; see %s/index.html\n", Report::shared().firstFailure().c_str(),
                opts.out.c_str());
    code = 1;
  } else {
    std::printf("demo: session complete in %.1f s; wrote %s: index.html, session.log, %zu pictures in steps/\n",
                seconds, opts.out.c_str(), pictures);
  }
  if (opts.live) {
    std::printf("demo: the page stays until Ctrl-C\n");
    std::fflush(stdout);
    while (!interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    vtos_serve(nullptr);
  }
  return code;
}

} // namespace demo
