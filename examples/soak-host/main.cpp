// The soak: one host process runs a whole session's worth of work at once,
// over and over, for SECONDS (600 unless given), on the headless desktop:
//   - 8 threads poll frames while the capture restarts every 300 ms,
//     alternating between the two displays;
//   - the technician's pointer and keys are injected at full speed (as fast
//     as the desktop delivers them) while the local input lock goes on and
//     off;
//   - the person at the machine clicks and types (the control API);
//   - the clipboard is set by the library and read by the desktop, and set by
//     the desktop (an image) and read by the library;
//   - the banner shows and hides, the panel is updated;
//   - consent is asked and answered (allowed, refused, or left to time out);
//   - the wallpaper is hidden and restored, the screens are blanked and
//     unblanked; the second screen is attached and detached, and the
//     displays' geometry is read;
//   - the panel shows its guided layout once, then the standard one again;
//   - the console user and the permissions are read, and their prompts asked.
// Every export is timed against its longest wait (plus 10 %). Resident
// memory is read every second and printed each minute (half of a shorter
// run); after a warm-up of that length it must stay within 10 % of
// the highest reading of the warm-up (in a plain build). Exits 0 when nothing went wrong, else 1 after naming
// each kind of failure (and 2 for bad arguments).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "VtNative.h"
#include "vtos.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using nlohmann::json;

// A sanitizer keeps shadow memory and a history of its own that grow through a
// run, so only a plain build's resident memory says anything about the
// library's.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryJudged = false;
#else
constexpr bool kMemoryJudged = true;
#endif

namespace {

std::atomic<bool> stopping{false};

// Failures by kind, with the first example of each.
class Failures {
public:
  void add(const std::string &kind, const std::string &example) {
    std::lock_guard lock(mutex_);
    auto &entry = byKind_[kind];
    if (entry.count++ == 0) entry.example = example;
  }
  bool report() {
    std::lock_guard lock(mutex_);
    for (const auto &[kind, entry] : byKind_)
      std::printf("soak: FAILED %s: %lld times, first: %s\n", kind.c_str(), static_cast<long long>(entry.count),
                  entry.example.c_str());
    return byKind_.empty();
  }

private:
  struct Entry {
    int64_t count = 0;
    std::string example;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> byKind_;
};
Failures failures;

// Longest waits as the header gives them, plus 10 %. A call that "returns at
// once" may still wait for a lock another caller holds; those get 1 s.
constexpr double kAtOnce = 1.0;
constexpr double kCaptureStart = (5 + 5) * 1.1;
constexpr double kCaptureStop = (5 + 3) * 1.1;  // grabberLock behind a start, then the stop
constexpr double kCaptureFrame = 5 * 1.1;       // grabberLock behind a start

struct Timing {
  std::mutex mutex;
  std::map<std::string, std::pair<int64_t, double>> calls; // count, longest
};
Timing timing;

template <class F> auto timed(const char *name, double limit, F call) {
  auto begun = Clock::now();
  auto note = [&] {
    double took = std::chrono::duration<double>(Clock::now() - begun).count();
    {
      std::lock_guard lock(timing.mutex);
      auto &c = timing.calls[name];
      ++c.first;
      c.second = std::max(c.second, took);
    }
    if (took > limit)
      failures.add("export past its deadline",
                   std::string(name) + " took " + std::to_string(took) + " s of " + std::to_string(limit));
  };
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    note();
  } else {
    auto result = call();
    note();
    return result;
  }
}

json state() {
  char *text = vtos_state_json();
  auto parsed = json::parse(text ? text : "{}", nullptr, false);
  vtos_free(text);
  return parsed.is_object() ? parsed : json::object();
}

// Posted work has run once the main thread has drawn after it.
void settle() { vtos_free(vtos_windows_json()); }

int64_t residentKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

void sleepUnlessStopping(std::chrono::milliseconds d) {
  auto until = Clock::now() + d;
  while (!stopping && Clock::now() < until) std::this_thread::sleep_for(std::min<Clock::duration>(10ms, until - Clock::now()));
}

// The screens: 1 always, 2 attached or not. Pictures as configured at the start.
struct Screens {
  std::string pictureA, pictureB;
  std::string json(bool second) const {
    std::string s = R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1280, 800], "scale": 1, "desktopPicture": ")" +
                    pictureA + "\"}";
    if (second)
      s += R"(, {"displayID": 2, "bounds": [1280, 0, 800, 600], "scale": 2, "desktopPicture": ")" + pictureB + "\"}";
    return s + "]}";
  }
};

std::map<int64_t, std::string> pictures() {
  std::map<int64_t, std::string> out;
  for (const auto &p : state().value("desktopPictures", json::array()))
    out[p.value("displayID", int64_t{0})] = p["picture"].is_string() ? p["picture"].get<std::string>() : "";
  return out;
}

// The local input lock is off while a consent is asked and answered, since
// the person at the machine answers with the mouse.
std::mutex lockGate;

void captureLoop() {
  for (int i = 0; !stopping; ++i) {
    int32_t w = 0, h = 0;
    int32_t r = timed("vt_capture_start", kCaptureStart, [&] { return vt_capture_start(i % 2, i % 3 == 0, &w, &h); });
    // -3: the registry still listed the second screen, which had just been
    // detached, and the stream reported it missing.
    if (r != 0 && r != -3) failures.add("capture start", "result " + std::to_string(r));
    if (i % 10 == 9) timed("vt_capture_stop", kCaptureStop, [] { vt_capture_stop(); });
    sleepUnlessStopping(300ms);
  }
}

void pollLoop(int index, std::atomic<int64_t> &copied) {
  std::vector<uint8_t> buffer(size_t(1600) * 1200 * 4);
  while (!stopping) {
    int32_t w = 0, h = 0;
    int32_t capacity = index == 7 ? 16 : static_cast<int32_t>(buffer.size()); // one asks with too small a buffer
    int32_t r = timed("vt_capture_frame", kCaptureFrame, [&] { return vt_capture_frame(buffer.data(), capacity, &w, &h); });
    if (r == 1) {
      ++copied;
      if (!((w == 1280 && h == 800) || (w == 1600 && h == 1200)))
        failures.add("frame size", std::to_string(w) + " x " + std::to_string(h));
    } else if (r < -2 || r > 1) {
      failures.add("frame result", std::to_string(r));
    }
    std::this_thread::sleep_for(2ms);
  }
}

void technicianLoop() {
  for (int64_t i = 0; !stopping; ++i) {
    double x = 200 + static_cast<double>(i % 800), y = 100 + static_cast<double>((i / 7) % 500);
    timed("vt_input_mouse", kAtOnce, [&] { vt_input_mouse(x, y, 0, 0, i % 5 == 0 ? 120 : 0); });
    int32_t key = static_cast<int32_t>(i % 12); // letters: nothing that answers a dialog
    timed("vt_input_key", kAtOnce, [&] { vt_input_key(key, 1, 0); });
    timed("vt_input_key", kAtOnce, [&] { vt_input_key(key, 0, 0); });
    if (i % 1000 == 0) timed("vt_input_reset", kAtOnce, [] { vt_input_reset(); });
    // As fast as the desktop delivers them: the injector itself never waits,
    // and some 350,000 events a second would only queue up.
    if (i % 50 == 49) vtos_wait_events(5);
  }
}

void lockLoop() {
  while (!stopping) {
    {
      std::lock_guard gate(lockGate);
      timed("vt_input_lock", kAtOnce, [] { vt_input_lock(1); });
      sleepUnlessStopping(200ms);
      timed("vt_input_lock", kAtOnce, [] { vt_input_lock(0); });
    }
    sleepUnlessStopping(300ms);
  }
}

void localUserLoop() {
  for (int i = 0; !stopping; ++i) {
    vtos_click(20 + i % 40, 760); // the empty corner of screen 1
    vtos_key(static_cast<int32_t>(i % 12), 1, 0);
    vtos_key(static_cast<int32_t>(i % 12), 0, 0);
    sleepUnlessStopping(20ms);
  }
}

void clipboardLoop() {
  for (int i = 0; !stopping; ++i) {
    std::string text = "Soak " + std::to_string(i) + " — Zwischenablage";
    if (timed("vt_clipboard_set", kAtOnce, [&] { return vt_clipboard_set(text.c_str()); }) != 0)
      failures.add("clipboard", "set refused");
    auto board = state()["pasteboard"];
    if (board["text"] != text) failures.add("clipboard", "the desktop reads " + board["text"].dump());
    char *back = timed("vt_clipboard_get", kAtOnce, [] { return vt_clipboard_get(); });
    if (!back || text != back) failures.add("clipboard", std::string("the library reads ") + (back ? back : "null"));
    vt_free_string(back);
    int64_t before = timed("vt_clipboard_changecount", kAtOnce, [] { return vt_clipboard_changecount(); });
    vtos_pasteboard_put_image();
    if (timed("vt_clipboard_changecount", kAtOnce, [] { return vt_clipboard_changecount(); }) <= before)
      failures.add("clipboard", "the change count did not grow with the desktop's image");
    char *none = timed("vt_clipboard_get", kAtOnce, [] { return vt_clipboard_get(); });
    if (none) failures.add("clipboard", std::string("text over the desktop's image: ") + none);
    vt_free_string(none);
    sleepUnlessStopping(50ms);
  }
}

void noticesLoop() {
  timed("vt_panel_show", kAtOnce, [] {
    vt_panel_show("Veltrane", "Muster IT-Service GmbH", "Ihre ID", "123 456 789", "Einmal-Passwort", "k7x-29q",
                  "ID kopieren", "123456789", "Sitzung", "Die Verbindung ist verschlüsselt.", 1, 1, 1, nullptr,
                  nullptr, nullptr, nullptr);
  });
  for (int i = 0; !stopping; ++i) {
    std::string n = std::to_string(i);
    timed("vt_banner_show", kAtOnce, [&] { vt_banner_show(("Fernwartung aktiv " + n).c_str()); });
    timed("vt_panel_set_status", kAtOnce, [&] { vt_panel_set_status(("Verbunden " + n).c_str(), i % 4); });
    timed("vt_panel_set_rows", kAtOnce, [&] { vt_panel_set_rows(("Techniker\tAnna " + n + "\nDauer\t" + n + " s").c_str()); });
    timed("vt_panel_set_password", kAtOnce, [&] { vt_panel_set_password(("pw-" + n).c_str()); });
    timed("vt_panel_set_copytext", kAtOnce, [&] { vt_panel_set_copytext(n.c_str()); });
    timed("vt_panel_set_toggle", kAtOnce, [&] { vt_panel_set_toggle(i % 2); });
    // Each show makes a new window and leaves the last one on screen (the
    // host closes nothing), so the layouts change once each, in the warm-up.
    if (i == 10)
      timed("vt_panel_show_go", kAtOnce, [] {
        vt_panel_show_go("Veltrane Hilfe", "Muster IT-Service GmbH", "Nennen Sie dem Techniker ID und Passwort.",
                         "Ihre ID", "123 456 789", "Passwort", "k7x-29q", "Kopieren", "123456789",
                         "Bildschirmfreigabe erlauben", "Beenden", "Die Verbindung endet mit diesem Fenster.",
                         nullptr, nullptr);
      });
    if (i == 20)
      timed("vt_panel_show", kAtOnce, [] {
        vt_panel_show("Veltrane", "Muster IT-Service GmbH", "Ihre ID", "123 456 789", "Einmal-Passwort", "k7x-29q",
                      "ID kopieren", "123456789", "Sitzung", "Die Verbindung ist verschlüsselt.", 1, 1, 1, nullptr,
                      nullptr, nullptr, nullptr);
      });
    sleepUnlessStopping(100ms);
    if (i % 3 == 2) timed("vt_banner_hide", kAtOnce, [] { vt_banner_hide(); });
  }
}

void consentLoop() {
  struct Ask {
    const char *press; // null: left unanswered
    int32_t seconds, expected;
  };
  const Ask asks[] = {{"Zulassen", 30, 2}, {"Ablehnen", 30, 3}, {nullptr, 1, 4}};
  for (int i = 0; !stopping; ++i) {
    const Ask &a = asks[i % 3];
    std::lock_guard gate(lockGate);
    timed("vt_input_lock", kAtOnce, [] { vt_input_lock(0); });
    std::string name = "Techniker " + std::to_string(i);
    auto answer = std::async(std::launch::async, [&] {
      return timed("vt_consent_ask", (a.seconds + 2) * 1.1, [&] { return vt_consent_ask(name.c_str(), a.seconds); });
    });
    // The technician moves the pointer meanwhile, so a press can end off its
    // button and be lost, as a real one would: press until the call answers.
    auto until = Clock::now() + 15s;
    while (a.press && answer.wait_for(0s) != std::future_status::ready && Clock::now() < until)
      if (vtos_press(a.press) != 0 || answer.wait_for(300ms) != std::future_status::ready)
        std::this_thread::sleep_for(20ms);
    int32_t got = answer.get();
    if (got != a.expected)
      failures.add("consent code", name + ": " + std::to_string(got) + " for " + std::to_string(a.expected));
    sleepUnlessStopping(500ms);
  }
}

void wallpaperLoop() {
  for (int i = 0; !stopping; ++i) {
    timed("vt_wallpaper_hide", kAtOnce, [&] { vt_wallpaper_hide(i % 2 == 0); });
    sleepUnlessStopping(700ms);
  }
}

void blankLoop() {
  for (int i = 0; !stopping; ++i) {
    timed("vt_blank", kAtOnce, [&] { vt_blank(i % 2 == 0); });
    sleepUnlessStopping(900ms);
  }
}

// The registry as the host reads it: one or two displays, each as
// configured (the main one always first).
void readGeometry() {
  int32_t count = timed("vt_screen_count", kAtOnce * 5.5, [] { return vt_screen_count(); }); // may refresh: 5 s
  if (count < 1 || count > 2) failures.add("screen count", std::to_string(count));
  for (int32_t index = 0; index < count; ++index) {
    double x = 0, y = 0, w = 0, h = 0, scale = 0;
    int32_t pw = 0, ph = 0;
    int32_t r = timed("vt_screen_geometry", kAtOnce * 5.5,
                      [&] { return vt_screen_geometry(index, &x, &y, &w, &h, &pw, &ph, &scale); });
    bool first = x == 0 && y == 0 && w == 1280 && h == 800 && pw == 1280 && ph == 800 && scale == 1;
    bool second = x == 1280 && y == 0 && w == 800 && h == 600 && pw == 1600 && ph == 1200 && scale == 2;
    if (r != 0 || !(index == 0 ? first : second))
      failures.add("screen geometry", "display " + std::to_string(index) + ": result " + std::to_string(r) + ", " +
                                          std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) +
                                          " x " + std::to_string(h) + " at scale " + std::to_string(scale));
  }
}

void screensLoop(const Screens &screens) {
  for (int i = 1; !stopping; ++i) {
    if (vtos_configure(screens.json(i % 2 == 0).c_str()) != 0) failures.add("configure", "refused");
    timed("vt_screen_refresh", kAtOnce * 5.5, [] { vt_screen_refresh(); }); // waits up to 5 s for the list
    readGeometry();
    sleepUnlessStopping(2000ms);
  }
}

// What the host asks of the session: the console user and the permissions
// (all granted on this desktop), and their prompts now and then.
void sessionLoop() {
  for (int i = 0; !stopping; ++i) {
    int32_t uid = timed("vt_console_uid", kAtOnce, [] { return vt_console_uid(); });
    char *name = timed("vt_console_username", kAtOnce, [] { return vt_console_username(); });
    if (uid < 0 || !name || !*name)
      failures.add("console user", "uid " + std::to_string(uid) + ", name " + (name ? name : "null"));
    vt_free_string(name);
    const std::pair<const char *, int32_t (*)()> yesNo[] = {{"vt_screen_recording_ok", vt_screen_recording_ok},
                                                           {"vt_accessibility_ok", vt_accessibility_ok},
                                                           {"vt_input_lock_available", vt_input_lock_available}};
    for (const auto &[what, ask] : yesNo)
      if (int32_t r = timed(what, kAtOnce, ask); r != 1) failures.add("permission", std::string(what) + ": " + std::to_string(r));
    if (i % 10 == 0) {
      if (int32_t r = timed("vt_screen_recording_request", kAtOnce, [] { return vt_screen_recording_request(); }); r != 1)
        failures.add("permission", "vt_screen_recording_request: " + std::to_string(r));
      timed("vt_accessibility_prompt", kAtOnce, [] { vt_accessibility_prompt(); });
    }
    sleepUnlessStopping(250ms);
  }
}

int runSoak(double seconds, const fs::path &folder) {
  // The desktop pictures: PNG files of the desktop as it first shows, one
  // per screen.
  Screens screens{(folder / "a.png").string(), (folder / "b.png").string()};
  vtos_configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1280, 800], "scale": 1},
                                 {"displayID": 2, "bounds": [1280, 0, 800, 600], "scale": 2}]})");
  if (vtos_write_png(0, 0, screens.pictureA.c_str()) != 0 || vtos_write_png(1, 0, screens.pictureB.c_str()) != 0) {
    std::printf("soak: the desktop pictures cannot be written\n");
    return 1;
  }
  if (vtos_configure(screens.json(true).c_str()) != 0) {
    std::printf("soak: the desktop refused the screens\n");
    return 1;
  }
  vt_wallpaper_repair();
  settle();
  const auto picturesAtStart = pictures();

  std::atomic<int64_t> copied{0};
  std::vector<std::thread> threads;
  threads.emplace_back(captureLoop);
  for (int i = 0; i < 8; ++i) threads.emplace_back(pollLoop, i, std::ref(copied));
  threads.emplace_back(technicianLoop);
  threads.emplace_back(lockLoop);
  threads.emplace_back(localUserLoop);
  threads.emplace_back(clipboardLoop);
  threads.emplace_back(noticesLoop);
  threads.emplace_back(consentLoop);
  threads.emplace_back(wallpaperLoop);
  threads.emplace_back(screensLoop, std::cref(screens));
  threads.emplace_back(blankLoop);
  threads.emplace_back(sessionLoop);

  // Resident memory swings by a few frames as captures of the two displays
  // come and go, so it is read every second: its level is the highest reading
  // of the warm-up, and no later reading may pass that by more than 10 %.
  const double warmUp = std::min(60.0, seconds / 2);
  std::printf("soak: %.0f s; resident memory read every second, printed every %.0f s, compared with its highest "
              "in the first %.0f s%s\n",
              seconds, warmUp, warmUp, warmUp < 60 ? " (a short run: a shorter warm-up)" : "");
  std::fflush(stdout);
  const auto begun = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - begun).count(); };
  int64_t level = 0, highest = 0, periodHighest = 0;
  for (int second = 1; elapsed() < seconds; ++second) {
    while (elapsed() < std::min(seconds, static_cast<double>(second))) std::this_thread::sleep_for(20ms);
    int64_t kb = residentKB();
    bool warming = elapsed() <= warmUp + 0.5;
    (warming ? level : highest) = std::max(warming ? level : highest, kb);
    periodHighest = std::max(periodHighest, kb);
    if (second % static_cast<int>(std::max(1.0, std::round(warmUp))) == 0 || elapsed() >= seconds) {
      char *windows = vtos_windows_json();
      auto list = json::parse(windows ? windows : "[]", nullptr, false);
      vtos_free(windows);
      std::printf("soak: %4.0f s  resident %7.1f MB (highest since the last line %7.1f MB)  frames copied %lld  "
                  "windows %zu  threads %lld\n",
                  elapsed(), kb / 1024.0, periodHighest / 1024.0, static_cast<long long>(copied.load()),
                  list.is_array() ? list.size() : 0, static_cast<long long>(state().value("threads", int64_t{-1})));
      std::fflush(stdout);
      periodHighest = 0;
    }
  }
  stopping = true;
  for (auto &t : threads) t.join();
  timed("vt_capture_stop", kCaptureStop, [] { vt_capture_stop(); });

  // Back to the start: both screens attached, the pictures restored.
  vtos_configure(screens.json(true).c_str());
  vt_input_lock(0);
  vt_blank(0);
  vt_banner_hide();
  vt_wallpaper_hide(0);
  settle();
  auto until = Clock::now() + 10s;
  while (pictures() != picturesAtStart && Clock::now() < until) std::this_thread::sleep_for(50ms);
  if (pictures() != picturesAtStart) {
    json now = pictures(), then = picturesAtStart;
    failures.add("desktop pictures", "now " + now.dump() + ", at the start " + then.dump());
  }
  auto end = state();
  if (end.value("mainThreadViolations", 0) != 0)
    failures.add("main-thread violation", end["mainThreadViolationCalls"].dump());
  if (end.value("textViolations", 0) != 0) failures.add("text violation", end["textViolationCalls"].dump());
  if (copied == 0) failures.add("capture", "no frame was copied");
  if (kMemoryJudged && level > 0 && highest > level * 11 / 10)
    failures.add("resident memory", std::to_string(highest / 1024) + " MB, more than 10 % over " +
                                        std::to_string(level / 1024) + " MB, the highest of the warm-up");

  {
    std::lock_guard lock(timing.mutex);
    for (const auto &[name, c] : timing.calls)
      std::printf("soak: %-26s %9lld calls, longest %.3f s\n", name.c_str(), static_cast<long long>(c.first),
                  c.second);
  }
  std::printf("soak: resident memory: highest in the warm-up %.1f MB, highest after it %.1f MB (%+.1f %%)%s\n",
              level / 1024.0, highest / 1024.0, level > 0 ? (highest - level) * 100.0 / level : 0.0,
              kMemoryJudged ? "" : "; not judged in a sanitizer build, whose own memory grows with its history");
  bool clean = failures.report();
  std::printf("soak: %s\n", clean ? "clean" : "FAILED");
  return clean ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  double seconds = 600;
  if (argc > 2 || (argc == 2 && !(std::sscanf(argv[1], "%lf", &seconds) == 1 && seconds > 0 && std::isfinite(seconds)))) {
    std::fprintf(stderr, "usage: soak-host [SECONDS]\n");
    return 2;
  }
  // HOME and the desktop's state live in a folder of the run's own.
  std::string pattern = (fs::temp_directory_path() / "vt-soak-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("soak-host: no temporary folder");
    return 2;
  }
  const fs::path folder = pattern;
  setenv("HOME", folder.c_str(), 1);

  vt_app_prepare();
  int code = 1;
  std::thread session([&] {
    code = runSoak(seconds, folder);
    vt_runloop_stop();
  });
  vt_runloop_run();
  session.join();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return code;
}
