// Every wait of the library against each way its counterpart can fail it:
// the display list, the stream's start and stop, the main thread held busy
// under posted work, the consent's deadline and the input lock's tap. Each
// row gives the export's documented answer within its longest wait plus
// 10 %, and once the fault is gone the next call works as usual.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VtNative.h"
#include "capture/Grabber.h"
#include "input/InputLock.h"
#include "os/dispatch.h"
#include "os/displays.h"
#include "os/events.h"
#include "support/desk.h"
#include "support/host.h"
#include "support/tempdir.h"
#include "vtos.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using vt::test::onMain;
using vt::test::stateJson;
using vt::test::waitUntil;

constexpr double kMargin = 1.1;

// Holds the main thread in one item of the main queue until released (or 30 s
// passed), from the moment hold() returns.
class MainHold {
public:
  void hold() {
    auto held = held_;
    auto release = release_;
    os::dispatch::Queue::main()->async([held, release] {
      held->signal();
      release->wait(os::dispatch::after(30));
    });
    ASSERT_TRUE(held_->wait(os::dispatch::after(10))) << "the main thread did not take the hold";
    holding_ = true;
  }
  void release() {
    if (holding_) release_->signal();
    holding_ = false;
  }
  ~MainHold() { release(); }

private:
  std::shared_ptr<os::dispatch::Semaphore> held_ = std::make_shared<os::dispatch::Semaphore>(0);
  std::shared_ptr<os::dispatch::Semaphore> release_ = std::make_shared<os::dispatch::Semaphore>(0);
  bool holding_ = false;
};

// What a row has to hand while it runs.
struct Scene {
  MainHold main;
  int32_t other = -1; // another application's window, for the local clicks
  std::shared_ptr<os::events::EventTap> tap;
  std::thread clicker;
  // When what the call waits for was seen, for a call that watches for it
  // itself: the start of the look that saw it, so that the watching's own
  // cost is not counted.
  std::optional<Clock::time_point> seen;
  // What the same call takes without the fault, for a call whose answer
  // comes through more than the wait under test (the blank's covers).
  double allowance = 0;

  ~Scene() {
    main.release();
    if (clicker.joinable()) clicker.join();
  }
};

struct Row {
  const char *name;
  const char *fault; // the desktop's fault, or null for none
  double faultSeconds;
  double longestWait;  // the export's documented longest wait
  double shortestWait; // how long the call must hold on before it gives up
  std::function<void(Scene &)> before;
  std::function<int64_t(Scene &)> call; // the export under the fault
  int64_t answer;
  std::function<void(Scene &)> next; // fault gone, hold released: the next call works
};

void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

void twoScreens() {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 4, 2], "scale": 1},
                                      {"displayID": 2, "bounds": [4, 0, 3, 2], "scale": 2}]})");
}

int32_t start(int32_t display = 0) {
  int32_t width = 0, height = 0;
  return vt_capture_start(display, 0, &width, &height);
}

void expectFrames() {
  std::vector<uint8_t> buffer(4 * 2 * 4);
  int32_t width = 0, height = 0;
  EXPECT_TRUE(waitUntil([&] { return vt_capture_frame(buffer.data(), 32, &width, &height) == 1; }))
      << "the capture delivers frames";
}

void expectCaptureWorks() {
  ASSERT_EQ(start(), 0);
  expectFrames();
  auto begun = Clock::now();
  vt_capture_stop();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - begun).count(), 1.0) << "a stop that is answered";
  EXPECT_EQ(vt_capture_frame(nullptr, 0, nullptr, nullptr), -2);
}

int32_t frameResult() { return vt_capture_frame(nullptr, 0, nullptr, nullptr); }

std::vector<json> shownAtLevel(int level) {
  std::vector<json> found;
  for (auto &w : vt::test::windowsJson())
    if (w["owner"] == "library" && w["level"] == level && w["visible"] == true) found.push_back(w);
  return found;
}

int32_t consentAnsweredWith(const char *button) {
  auto answer = std::async(std::launch::async, [] { return vt_consent_ask("Anna", 30); });
  EXPECT_TRUE(waitUntil([] { return shownAtLevel(8).size() == 1; })) << "one consent dialog";
  EXPECT_EQ(vtos_press(button), 0);
  return answer.get();
}

// The input lock on, over another application's window.
void lockOver(Scene &scene) {
  scene.other = vtos_place_window(100, 100, 200, 200, 0);
  ASSERT_GT(scene.other, 0);
  vt_input_lock(1);
  onMain([&] { scene.tap = vt::InputLock::shared().tap; });
  ASSERT_TRUE(scene.tap) << "the lock is on";
}

// Once the tap runs again: local clicks are dropped as before.
void expectLockDropsAgain(Scene &scene) {
  bool enabled = false;
  EXPECT_TRUE(waitUntil([&] {
    onMain([&] { enabled = vt::InputLock::shared().tap && vt::InputLock::shared().tap->isEnabled(); });
    return enabled;
  })) << "the lock enabled its tap again";
  int32_t clicks = vtos_window_clicks(scene.other);
  vtos_click(150, 150);
  EXPECT_EQ(vtos_window_clicks(scene.other), clicks) << "local clicks are dropped again";
  vt_input_lock(0);
}

size_t covers() { return shownAtLevel(os::displays::shieldingWindowLevel()).size(); }

// Blanks, polling frames all the while until the covers are up: the number of
// polls that were held up.
int64_t blankWhilePolling(Scene &scene) {
  vt_blank(1);
  std::vector<uint8_t> buffer(4 * 2 * 4);
  int64_t held = 0;
  EXPECT_TRUE(waitUntil([&] {
    auto begun = Clock::now();
    int32_t width = 0, height = 0;
    vt_capture_frame(buffer.data(), 32, &width, &height);
    if (std::chrono::duration<double>(Clock::now() - begun).count() > 0.25) ++held;
    auto look = Clock::now();
    if (covers() != 2) return false;
    scene.seen = look;
    return true;
  })) << "the covers came up";
  return held;
}

// A running capture, and how long a blank takes to bring its covers up with
// nothing at fault.
void captureAndTimeABlank(Scene &scene) {
  ASSERT_EQ(start(), 0);
  expectFrames();
  auto begun = Clock::now();
  EXPECT_EQ(blankWhilePolling(scene), 0);
  scene.allowance = std::chrono::duration<double>(scene.seen.value_or(Clock::now()) - begun).count();
  scene.seen.reset();
  vt_blank(0);
  EXPECT_TRUE(waitUntil([] { return covers() == 0; }));
  // The unblank's own exclusion change is through before the fault is on.
  auto drained = std::make_shared<os::dispatch::Semaphore>(0);
  vt::exclusionQueue()->async([drained] { drained->signal(); });
  EXPECT_TRUE(drained->wait(os::dispatch::after(10)));
}

// Unblanks, and blanks again with the covers left out of the running capture.
void expectBlankWorks(Scene &) {
  vt_blank(0);
  EXPECT_TRUE(waitUntil([] { return covers() == 0; }));
  vt_blank(1);
  EXPECT_TRUE(waitUntil([] {
    auto streams = stateJson()["streams"];
    return covers() == 2 && streams.size() == 1 && streams[0]["excludedWindows"].size() == 2;
  })) << "the covers come up, left out of the capture";
  vt_blank(0);
  vt_capture_stop();
  expectCaptureWorks();
}

// Every posting export, with the main thread unable to run any of them.
int64_t postEverything() {
  vt_banner_show("Sitzung aktiv");
  vt_banner_hide();
  vt_banner_show("Sitzung aktiv");
  vt_blank(1);
  vt_blank(0);
  vt_input_lock(1);
  vt_input_lock(0);
  vt_wallpaper_repair();
  vt_panel_show("Veltrane", "", "ID", "1", "", "", "", "", "", "", 1, 0, 0, nullptr, nullptr, nullptr, nullptr);
  vt_panel_set_toggle(1);
  vt_panel_set_status("Bereit", 1);
  vt_panel_set_password("x");
  vt_panel_set_copytext("y");
  vt_panel_set_rows("a\tb");
  return 0;
}

const Row kRows[] = {
    // The display list, on an empty registry: the lookups find nothing.
    {"DisplayListSilentCount", "content.silent", 0, 5, 5, nullptr, [](Scene &) { return vt_screen_count(); }, 0,
     [](Scene &) { EXPECT_EQ(vt_screen_count(), 2); }},
    {"DisplayListLateGeometry", "content.late", 6, 5, 5, nullptr,
     [](Scene &) {
       double d = 0;
       int32_t i = 0;
       return vt_screen_geometry(0, &d, &d, &d, &d, &i, &i, &d);
     },
     -1,
     [](Scene &) {
       EXPECT_EQ(vt_screen_count(), 2);
       // The late answer, which comes after this, changes nothing.
       EXPECT_TRUE(waitUntil([] { return stateJson()["contentAnswers"] >= 2; }));
       EXPECT_EQ(vt_screen_count(), 2);
     }},
    {"DisplayListFailsCaptureStart", "content.fail", 0, 5, 0, nullptr, [](Scene &) { return start(); }, -1,
     [](Scene &) { expectCaptureWorks(); }},
    {"DisplayListEmptyCount", "content.empty", 0, 5, 0, nullptr, [](Scene &) { return vt_screen_count(); }, 0,
     [](Scene &) { EXPECT_EQ(vt_screen_count(), 2); }},
    // A refresh of a filled registry that learns nothing keeps the list.
    {"DisplayListSilentRefresh", "content.silent", 0, 5, 5, [](Scene &) { ASSERT_EQ(vt_screen_count(), 2); },
     [](Scene &) {
       vt_screen_refresh();
       return vt_screen_count();
     },
     2,
     [](Scene &) {
       vtos_configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 4, 2], "scale": 1}]})");
       vt_screen_refresh();
       EXPECT_EQ(vt_screen_count(), 1);
     }},

    // The stream's start, with the registry filled.
    {"StreamStartSilent", "stream.startSilent", 0, 5, 5, [](Scene &) { ASSERT_EQ(vt_screen_count(), 2); },
     [](Scene &) { return start(); }, 0,
     [](Scene &) {
       EXPECT_EQ(frameResult(), -2) << "no frame from a start that never answered";
       expectCaptureWorks();
     }},
    {"StreamStartErrorAtOnce", "stream.startError", 0, 5, 0, [](Scene &) { ASSERT_EQ(vt_screen_count(), 2); },
     [](Scene &) { return start(); }, -3, [](Scene &) { expectCaptureWorks(); }},
    {"StreamStartErrorLate", "stream.startError", 2, 5, 2, [](Scene &) { ASSERT_EQ(vt_screen_count(), 2); },
     [](Scene &) { return start(); }, -3, [](Scene &) { expectCaptureWorks(); }},
    {"StreamStartErrorAfterTheWait", "stream.startError", 7, 5, 5,
     [](Scene &) { ASSERT_EQ(vt_screen_count(), 2); }, [](Scene &) { return start(); }, 0,
     [](Scene &) {
       EXPECT_TRUE(waitUntil([] { return stateJson()["streamAnswers"] >= 1; }, 10)) << "the late error came";
       expectCaptureWorks();
     }},

    // The stream's stop.
    {"StreamStopSilent", "stream.stopSilent", 0, 3, 3, [](Scene &) { ASSERT_EQ(start(), 0); },
     [](Scene &) {
       vt_capture_stop();
       return frameResult();
     },
     -2, [](Scene &) { expectCaptureWorks(); }},
    // A start that replaces a capture never waits for its stop.
    {"StreamStopSilentOnReplace", "stream.stopSilent", 0, 5, 0, [](Scene &) { ASSERT_EQ(start(1), 0); },
     [](Scene &) { return start(0); }, 0,
     [](Scene &) {
       expectFrames();
       vt_capture_stop();
       expectCaptureWorks();
     }},

    // The blank's filter update: the covers wait for it, polls never do.
    {"StreamUpdateSilentBlank", "stream.updateSilent", 0, 3, 3,
     captureAndTimeABlank, blankWhilePolling, 0, expectBlankWorks},
    // The blank's lookup of its covers gives up: they come up all the same.
    {"DisplayListSilentBlank", "content.silent", 0, 5, 5,
     captureAndTimeABlank, blankWhilePolling, 0, expectBlankWorks},

    // The main thread held: posting never waits for it, and the work runs in
    // order once it is free.
    {"MainHeldPosting", nullptr, 0, 0.25, 0, [](Scene &scene) { scene.main.hold(); },
     [](Scene &) { return postEverything(); }, 0,
     [](Scene &) {
       onMain([] {});
       auto banners = shownAtLevel(1000);
       ASSERT_EQ(banners.size(), 1u);
       EXPECT_EQ(banners[0]["contentView"]["subviews"].at(0)["text"], "Sitzung aktiv");
       EXPECT_EQ(shownAtLevel(0).size(), 1u) << "the panel, and no blanking windows";
       onMain([] { EXPECT_FALSE(vt::InputLock::shared().tap) << "the lock ended off"; });
     }},
    // The consent's deadline runs out while the main thread cannot show the
    // dialog: a refusal at `seconds` + 2 s.
    {"ConsentMainHeld", nullptr, 0, 3, 3, [](Scene &scene) { scene.main.hold(); },
     [](Scene &) { return vt_consent_ask("Anna", 1); }, 3,
     [](Scene &) {
       onMain([] {});
       EXPECT_TRUE(shownAtLevel(8).empty()) << "the dialog that came too late is closed";
       EXPECT_EQ(consentAnsweredWith("Zulassen"), 2);
     }},

    // The input lock's tap: while the main thread is held, a local click
    // reaches the tap, which misses the desktop's 1 s deadline, is disabled
    // and lets the click pass; a click with the user-input fault disables the
    // tap and passes. Either way the lock takes hold again.
    {"TapMainHeld", nullptr, 0, 1, 1,
     [](Scene &scene) {
       lockOver(scene);
       scene.main.hold();
     },
     [](Scene &scene) -> int64_t {
       scene.clicker = std::thread([] { vtos_click(150, 150); });
       return waitUntil([&] { return !scene.tap->isEnabled(); }, 5) ? 1 : 0;
     },
     1,
     [](Scene &scene) {
       scene.clicker.join();
       EXPECT_EQ(vtos_window_clicks(scene.other), 1) << "the click passed the disabled tap";
       expectLockDropsAgain(scene);
     }},
    {"TapDisabledByUserInput", "tap.disabledByUserInput", 0, 1, 0, lockOver,
     [](Scene &scene) {
       vtos_click(150, 150);
       return vtos_window_clicks(scene.other);
     },
     1, expectLockDropsAgain},
};

class FaultMatrix : public testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, AnswersWithinItsLongestWaitAndWorksOnceTheFaultIsGone) {
  const Row &row = GetParam();
  vt::test::TempDir home; // for the wallpaper's restore file
  setenv("HOME", home.path().c_str(), 1);
  twoScreens();
  vt::test::runHost([&] {
    Scene scene;
    if (row.before) row.before(scene);
    if (testing::Test::HasFatalFailure()) return;
    if (row.fault) {
      ASSERT_EQ(vtos_fault(row.fault, 1, row.faultSeconds), 0);
    }
    auto begun = Clock::now();
    int64_t answer = row.call(scene);
    double waited = std::chrono::duration<double>(scene.seen.value_or(Clock::now()) - begun).count();
    if (row.fault) {
      ASSERT_EQ(vtos_fault(row.fault, 0, 0), 0);
    }
    scene.main.release();
    EXPECT_EQ(answer, row.answer);
    EXPECT_LE(waited, row.longestWait * kMargin + scene.allowance) << "the longest wait, plus 10 %";
    EXPECT_GE(waited, row.shortestWait * 0.95) << "gave up before its deadline";
    row.next(scene);
  });
}

INSTANTIATE_TEST_SUITE_P(Waits, FaultMatrix, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &info) { return info.param.name; });

} // namespace
