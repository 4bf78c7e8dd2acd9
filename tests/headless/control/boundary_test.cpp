// No call of the control API ends the host's process: texts that are not
// well-formed UTF-8, huge screens, null pointers and bad indices each give
// the call's documented answer, and the desktop goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <future>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "control/control.h"
#include "os/controls.h"
#include "os/log.h"
#include "os/window.h"
#include "support/desk.h"
#include "support/host.h"
#include "support/tempdir.h"
#include "vtos.h"

namespace {

using nlohmann::json;

// The literal is split because a hex escape takes in every hex digit that follows: without the
// break, the letter b would become part of the escape before it. The last two bytes start a
// sequence of three whose end is missing.
const std::string kBad = "a\xff" "b\xe2\x82";            // a stray byte, a cut sequence
// The two bytes of the cut sequence give one replacement character together, not one each. The
// literal is split for the same reason as above.
const std::string kMended = "a\xef\xbf\xbd" "b\xef\xbf\xbd"; // one U+FFFD for each

// At scale 1 this screen has 320 x 200 pixels, or 256000 bytes at four a pixel, the size the
// buffers in the tests below are made for.
void smallScreen() { vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 320, 200], "scale": 1}]})"); }

// The window's entry in vtos_windows_json; fails the test when the list is not JSON.
json listed(int64_t id) {
  char *text = vtos_windows_json();
  EXPECT_TRUE(text) << "no window list";
  // The check above records a failure but does not return, so a null text has to be stopped here
  // before it is parsed.
  if (!text) return nullptr;
  // With exceptions turned off, the parser hands back a discarded value for bad text, which the
  // check below turns into a test failure.
  auto list = json::parse(text, nullptr, false);
  // The text belongs to the caller and may be freed here, because the parsed list keeps its own
  // copies.
  vtos_free(text);
  EXPECT_FALSE(list.is_discarded());
  for (const auto &w : list)
    if (w["id"] == id) return w;
  // A window that is not listed gives a JSON null, which the caller recognises because it is not
  // an object.
  return nullptr;
}

TEST(Boundary, TextsThatAreNotUTF8AreMendedWhereTheyEnter) {
  smallScreen();
  // Each row puts the bad text in by one setter, then finds it again in the window's description.
  // A row without a read function is about the window's title, which stands beside the content
  // view and not inside it.
  struct Case {
    const char *name;
    std::function<void(os::Window &)> set;
    std::function<json(const json &content)> read;
  };
  // Gives the first view of a kind, or null when there is none. Each row adds at most one view to
  // a fresh window, so the first is the one meant.
  auto first = [](const json &content, const char *kind) {
    auto views = vt::test::findViews(content, [kind](const json &v) { return v["kind"] == kind; });
    return views.empty() ? json() : views.front();
  };
  const Case cases[] = {
      {"window_title", [](os::Window &w) { w.setTitle(kBad); }, nullptr},
      {"label", [](os::Window &w) { w.contentView()->addSubview(os::TextField::labelWithString(kBad)); },
       [&](const json &c) { return first(c, "textField")["text"]; }},
      {"attributed_label",
       [](os::Window &w) {
         // The field starts with an empty, well-formed text, so the attributed text set next is
         // the only one that can be counted.
         auto field = os::TextField::labelWithString("");
         field->setAttributedStringValue(os::gfx::AttributedString(kBad, {}));
         w.contentView()->addSubview(field);
       },
       [&](const json &c) { return first(c, "textField")["text"]; }},
      {"button_title", [](os::Window &w) { w.contentView()->addSubview(os::Button::buttonWithTitle(kBad, nullptr)); },
       [&](const json &c) { return first(c, "button")["title"]; }},
      {"attributed_button_title",
       [](os::Window &w) {
         auto button = os::Button::buttonWithTitle("", nullptr);
         button->setAttributedTitle(os::gfx::AttributedString(kBad, {}));
         w.contentView()->addSubview(button);
       },
       [&](const json &c) { return first(c, "button")["title"]; }},
      {"key_equivalent",
       [](os::Window &w) {
         auto button = os::Button::buttonWithTitle("OK", nullptr);
         button->setKeyEquivalent(kBad);
         w.contentView()->addSubview(button);
       },
       [&](const json &c) { return first(c, "button")["keyEquivalent"]; }},
      {"segment_labels",
       [](os::Window &w) {
         w.contentView()->addSubview(os::SegmentedControl::segmentedControlWithLabels(
             {kBad, "LAN"}, os::SegmentSwitchTracking::SelectOne, nullptr));
       },
       [&](const json &c) { return first(c, "segmentedControl")["labels"][0]; }},
      {"segment_label_set",
       [](os::Window &w) {
         auto control = os::SegmentedControl::segmentedControlWithLabels({"ONLINE", "LAN"},
                                                                          os::SegmentSwitchTracking::SelectOne, nullptr);
         // The bad text replaces the second label, so this row covers the setter and not the list
         // given at creation.
         control->setLabel(kBad, 1);
         w.contentView()->addSubview(control);
       },
       [&](const json &c) { return first(c, "segmentedControl")["labels"][1]; }},
      {"tooltip", [](os::Window &w) { w.contentView()->setToolTip(kBad); },
       [](const json &c) { return c["toolTip"]; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto window = os::Window::create({10, 10, 200, 120}, os::WindowStyle::Titled, os::BackingStore::Buffered, false);
    // The count is taken after the window is made and just before the setter runs, so the
    // difference of one belongs to the setter alone.
    auto before = vt::test::stateJson()["textViolations"].get<int64_t>();
    c.set(*window);
    // The platform's strings are always well-formed: each such text counts.
    EXPECT_EQ(vt::test::stateJson()["textViolations"], before + 1);
    window->orderFrontRegardless();
    auto entry = listed(window->windowNumber());
    EXPECT_TRUE(entry.is_object());
    // The check above does not end the test, so the entry is looked into only if it is an object,
    // and the window is closed in either case.
    if (entry.is_object()) {
      EXPECT_EQ(c.read ? c.read(entry["contentView"]) : entry["title"], kMended);
    }
    window->close();
  }
  // The violations were provoked on purpose, so they are accepted here and not left standing at
  // the end of the test.
  vt::test::acceptViolations();
}

TEST(Boundary, ALogLineThatIsNotUTF8IsMended) {
  testing::internal::CaptureStderr();
  os::log::write("vt_capture start error: " + kBad);
  auto err = testing::internal::GetCapturedStderr();
  // The report comes first and names the call that was given the text; the log line follows in its
  // mended form. The whole output is compared, so an extra line would fail too.
  EXPECT_EQ(err, "vtos: ill-formed UTF-8 given to: os::log::write\nvt_capture start error: " + kMended + "\n");
  auto log = vt::test::stateJson()["log"];
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "vt_capture start error: " + kMended);
  // The list holds exactly this one call, so nothing else on the way to the log was given the
  // ill-formed text.
  EXPECT_EQ(vt::test::stateJson()["textViolationCalls"], json::array({"os::log::write"}));
  vt::test::acceptViolations();
}

TEST(Boundary, EveryCallAnswersHugeScreensNullPointersAndBadIndices) {
  smallScreen();
  // No real size is negative, so these values cannot pass for an answer before a call has written
  // one.
  int32_t w = -7, h = -7;
  std::vector<uint8_t> room(320 * 200 * 4);
  // The capacity is exactly what the small screen needs, which lets one row fall a single byte
  // short.
  const int64_t capacity = static_cast<int64_t>(room.size());
  vt::test::TempDir dir;
  const std::string png = dir.file("boundary.png");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char *name;
    std::function<int64_t()> call;
    int64_t expected;
  };
  // Views 0 and 1 are valid, so -1 and 2 lie just outside on either side, and the smallest and
  // largest integers try the screen index at its extremes. The pixel call may be given null for
  // both sizes as long as the buffer is large enough. Calls that return nothing are wrapped to
  // answer 0, so for them the row only asks that they come back.
  const Case cases[] = {
      {"configure_huge_screen",
       [] { return vtos_configure(R"({"screens": [{"bounds": [0, 0, 1000000, 1000000], "scale": 4}]})"); }, -1},
      {"configure_null", [] { return vtos_configure(nullptr); }, -1},
      {"fault_null", [] { return vtos_fault(nullptr, 1, 0); }, -1},
      {"fault_nan_delay", [&] { return vtos_fault("content.late", 0, nan); }, 0},
      {"png_null_path", [] { return vtos_write_png(0, 0, nullptr); }, -1},
      {"png_screen_past_the_list", [&] { return vtos_write_png(1, 0, png.c_str()); }, -1},
      {"png_negative_screen", [&] { return vtos_write_png(-1, 0, png.c_str()); }, -1},
      {"png_unknown_view", [&] { return vtos_write_png(0, 2, png.c_str()); }, -1},
      {"png_unwritable_path", [] { return vtos_write_png(0, 0, "/nonexistent-folder/x.png"); }, -1},
      {"pixels_all_null", [] { return vtos_read_pixels(0, 0, nullptr, 0, nullptr, nullptr); }, -1},
      {"pixels_null_buffer_big_capacity", [&] { return vtos_read_pixels(0, 0, nullptr, capacity, &w, &h); }, -1},
      {"pixels_negative_capacity", [&] { return vtos_read_pixels(0, 0, room.data(), -1, &w, &h); }, -1},
      {"pixels_one_byte_short", [&] { return vtos_read_pixels(0, 0, room.data(), capacity - 1, &w, &h); }, -1},
      {"pixels_null_sizes", [&] { return vtos_read_pixels(0, 1, room.data(), capacity, nullptr, nullptr); }, 0},
      {"pixels_min_screen", [&] { return vtos_read_pixels(INT32_MIN, 0, room.data(), capacity, &w, &h); }, -1},
      {"pixels_max_screen", [&] { return vtos_read_pixels(INT32_MAX, 0, room.data(), capacity, &w, &h); }, -1},
      {"pixels_negative_view", [&] { return vtos_read_pixels(0, -1, room.data(), capacity, &w, &h); }, -1},
      {"pixels_view_past_capture", [&] { return vtos_read_pixels(0, 2, room.data(), capacity, &w, &h); }, -1},
      {"press_null", [] { return vtos_press(nullptr); }, -1},
      {"press_title_not_utf8", [] { return vtos_press(kBad.c_str()); }, -1},
      {"clicks_negative_id", [] { return vtos_window_clicks(-1); }, -1},
      {"clicks_unknown_id", [] { return vtos_window_clicks(INT32_MAX); }, -1},
      {"free_null", [] { vtos_free(nullptr); return 0; }, 0},
      {"cursor_not_finite", [&] { vtos_cursor_move(nan, std::numeric_limits<double>::infinity()); return 0; }, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr(); // refusals are reported there
    EXPECT_EQ(c.call(), c.expected);
    testing::internal::GetCapturedStderr();
    // The desktop goes on: its state is JSON and its screen can be read.
    char *state = vtos_state_json();
    ASSERT_TRUE(state);
    EXPECT_FALSE(json::parse(state, nullptr, false).is_discarded());
    vtos_free(state);
    // The full read proves more than survival: the huge screen was refused without replacing the
    // small one, and a refused read does not spoil the next.
    ASSERT_EQ(vtos_read_pixels(0, 0, room.data(), capacity, &w, &h), 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
  }
}

// The peak resident memory of the process so far, in MB.
long peakMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives this figure in kilobytes, hence the division. It is a high-water mark that never
  // falls, so a large buffer shows in it even after it has been freed.
  return usage.ru_maxrss / 1024;
}

// This screen is the largest allowed, and composing it would take 16384 x 16384 x 4 bytes, which
// is 1 GB. The size must be answered from the configuration alone when the buffer is too small.
TEST(Boundary, TheLargestScreenAnswersItsSizeWithoutComposing) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 16384, 16384], "scale": 1}]})");
  int32_t w = 0, h = 0;
  uint8_t pixel[4];
  // The mark is read after configuring, so memory used to set the screen up is not charged to the
  // call.
  long before = peakMB();
  EXPECT_EQ(vtos_read_pixels(0, 0, pixel, sizeof pixel, &w, &h), -1);
  EXPECT_EQ(w, 16384);
  EXPECT_EQ(h, 16384);
  // The bound leaves room for small allocations but lies far below the 1024 MB of a composed view.
  EXPECT_LT(peakMB() - before, 256) << "a 1 GB view was composed to answer its size";
}

// Without a loop the main thread never answers: each call that waits for it
// gives up after the one deadline its comment names (5 s), not after one per
// step (the drawing, then the description).
TEST(Boundary, CallsThatWaitForTheMainThreadGiveUpAfterTheirDocumentedDeadline) {
  smallScreen();
  vt::test::TempDir folder;
  const std::string png = folder.file("local.png");
  struct Case {
    const char *name;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"windows_json", [] { vtos_free(vtos_windows_json()); }},
      {"write_png", [&] { vtos_write_png(0, 0, png.c_str()); }},
  };
  std::vector<std::future<double>> took;
  for (const auto &c : cases)
    took.push_back(std::async(std::launch::async, [&c] {
      // The time is taken on the calling thread, so the order in which the results are collected
      // below does not add to it. Both calls wait side by side, and the test lasts about one
      // deadline.
      auto start = std::chrono::steady_clock::now();
      c.call();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }));
  for (size_t i = 0; i < took.size(); ++i) {
    double seconds = took[i].get();
    // The lower bound sits a little under 5 s to allow for timing. The upper one is below 10 s,
    // which two waits in a row would take.
    EXPECT_GE(seconds, 4.5) << cases[i].name << " did not wait for the main thread";
    EXPECT_LT(seconds, 9.0) << cases[i].name << " waited more than once";
  }
}

// The first argument is the answer given when the function throws. It has to cover anything
// thrown, including a value that is no std::exception, such as the integer here.
TEST(Boundary, AnExceptionInsideACallBecomesItsFailure) {
  using headless::control::guarded;
  EXPECT_EQ(guarded(-1, []() -> int { throw std::bad_alloc(); }), -1);
  // The type is spelled out because nullptr alone would be deduced as its own type and not as a
  // char pointer.
  EXPECT_EQ(guarded<char *>(nullptr, []() -> char * { throw std::runtime_error("x"); }), nullptr);
  EXPECT_EQ(guarded(-1, []() -> int { throw 42; }), -1);
  EXPECT_EQ(guarded(-1, [] { return 7; }), 7);
  // A function that returns nothing needs no failure value: the exception simply ends there.
  EXPECT_NO_THROW(guarded([] { throw std::length_error("x"); }));
}

} // namespace
