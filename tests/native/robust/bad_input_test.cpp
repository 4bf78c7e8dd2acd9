// Bad input on the exports: null out-pointers and buffers, capacities that
// cannot hold a frame, null, empty, ill-formed and very long texts, indices,
// codes and coordinates outside their ranges, calls before the application
// exists or while no loop runs, and many threads at once. Each gets the
// answer its function documents, and the desktop sees only well-formed calls
// (checked after every test).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VtNative.h"
#include "drawing/pngfile.h"
#include "frame/Text.h"
#include "panel/Rows.h"
#include "os/gfx.h"
#include "support/desk.h"
#include "support/host.h"
#include "support/hugetext.h"
#include "support/tempdir.h"
#include "vtos.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using vt::test::runHost;
using vt::test::stateJson;
using vt::test::waitUntil;

constexpr double kUnset = -7.5;
constexpr int32_t kUnsetInt = -7;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void twoScreens() {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 4, 2], "scale": 1},
                                      {"displayID": 2, "bounds": [4, 0, 3, 2], "scale": 2}]})");
}

// ---- Out-pointers and buffers --------------------------------------------

struct Geometry {
  double x = kUnset, y = kUnset, width = kUnset, height = kUnset, scale = kUnset;
  int32_t pixelWidth = kUnsetInt, pixelHeight = kUnsetInt;
};

// vt_screen_geometry with the out-pointer `skipped` (0..6 in the order of the
// parameters) null, or none with -1.
int32_t geometry(int32_t index, Geometry &g, int skipped) {
  auto keep = [skipped](int at, auto *p) { return at == skipped ? nullptr : p; };
  return vt_screen_geometry(index, keep(0, &g.x), keep(1, &g.y), keep(2, &g.width), keep(3, &g.height),
                            keep(4, &g.pixelWidth), keep(5, &g.pixelHeight), keep(6, &g.scale));
}

TEST(NullOutPointers, GeometryWritesEveryOtherValueAndAllNullIsAnAnswer) {
  twoScreens();
  EXPECT_EQ(vt_screen_geometry(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  const Geometry second{4, 0, 3, 2, 2, 6, 4};
  for (int skipped = 0; skipped < 7; ++skipped) {
    Geometry g;
    ASSERT_EQ(geometry(1, g, skipped), 0) << "null out-pointer " << skipped;
    const double got[] = {g.x, g.y, g.width, g.height, double(g.pixelWidth), double(g.pixelHeight), g.scale};
    const double want[] = {second.x, second.y, second.width, second.height, double(second.pixelWidth),
                           double(second.pixelHeight), second.scale};
    for (int at = 0; at < 7; ++at) {
      double expected = at == skipped ? (at == 4 || at == 5 ? kUnsetInt : kUnset) : want[at];
      EXPECT_EQ(got[at], expected) << "value " << at << " with out-pointer " << skipped << " null";
    }
  }
}

TEST(NullOutPointers, WildIndicesSelectEntryZero) {
  twoScreens();
  for (int32_t index : {-1, 2, 1000, INT32_MIN, INT32_MAX}) {
    Geometry g;
    ASSERT_EQ(geometry(index, g, -1), 0) << index;
    EXPECT_EQ(g.x, 0) << index;
    EXPECT_EQ(g.width, 4) << index;
    EXPECT_EQ(g.pixelWidth, 4) << index;
    EXPECT_EQ(g.scale, 1) << index;
  }
}

// A capture of the 4 x 2 screen that was started without out-pointers and
// has a frame waiting: a null buffer, a negative, zero or too small capacity
// all answer -1 with the size written and leave the frame waiting, null size
// pointers are left out, and the frame is copied once a buffer is given.
TEST(NullOutPointers, CaptureAnswersANullBufferAsATooSmallOne) {
  twoScreens();
  ASSERT_EQ(vt_capture_frame(nullptr, 0, nullptr, nullptr), -2) << "no capture yet";
  ASSERT_EQ(vt_capture_start(0, 0, nullptr, nullptr), 0);
  int32_t width = kUnsetInt, height = kUnsetInt;
  ASSERT_TRUE(waitUntil([&] { return vt_capture_frame(nullptr, INT32_MAX, &width, &height) == -1; }))
      << "no frame came";
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 2);
  std::vector<uint8_t> buffer(32, 0x5a);
  for (int32_t capacity : {-1, INT32_MIN, 0, 31}) {
    width = height = kUnsetInt;
    EXPECT_EQ(vt_capture_frame(buffer.data(), capacity, &width, &height), -1) << capacity;
    EXPECT_EQ(width, 4) << capacity;
    EXPECT_EQ(vt_capture_frame(nullptr, capacity, nullptr, nullptr), -1) << capacity;
  }
  EXPECT_EQ(buffer, std::vector<uint8_t>(32, 0x5a)) << "nothing copied on a refusal";
  EXPECT_EQ(vt_capture_frame(buffer.data(), 32, nullptr, nullptr), 1) << "the refused frame stayed new";
  EXPECT_NE(buffer, std::vector<uint8_t>(32, 0x5a));
  EXPECT_EQ(vt_capture_frame(buffer.data(), 32, nullptr, nullptr), 0);
  int32_t only = kUnsetInt;
  EXPECT_EQ(vt_capture_start(1, 0, nullptr, &only), 0);
  EXPECT_EQ(only, 4) << "the height is written without a width";
  vt_capture_stop();
  EXPECT_EQ(vt_capture_frame(nullptr, INT32_MAX, nullptr, nullptr), -2);
}

// ---- Texts ---------------------------------------------------------------

struct TextCase {
  const char *name;
  std::optional<std::string> in; // nullopt: a null pointer
  std::string out;               // what the library makes of it
};

const std::string kFffd = "\xEF\xBF\xBD";
const std::string kMegabyte(1 << 20, 'x');

std::vector<TextCase> textCases() {
  return {
      {"Plain", "Anna", "Anna"},
      {"Null", std::nullopt, ""},
      {"Empty", "", ""},
      {"IllFormed", "a\xFF" "b\xC3(\xC0\xAF" "c", "a" + kFffd + "b" + kFffd + "(" + kFffd + kFffd + "c"},
      {"Surrogate", "\xED\xA0\x80z", kFffd + kFffd + kFffd + "z"},
      {"Truncated", "Anna \xE2\x82", "Anna " + kFffd},
      {"OneMegabyte", kMegabyte, kMegabyte},
  };
}

void PrintTo(const TextCase &c, std::ostream *out) { *out << c.name; }

class Texts : public testing::TestWithParam<TextCase> {
protected:
  const char *in() const { return GetParam().in ? GetParam().in->c_str() : nullptr; }
  const std::string &out() const { return GetParam().out; }
};

std::vector<json> libraryWindowsAtLevel(int level) {
  std::vector<json> found;
  for (auto &w : vt::test::windowsJson())
    if (w["owner"] == "library" && w["level"] == level && w["visible"] == true) found.push_back(w);
  return found;
}

// The views whose text or title is `text`, as it is or in capitals (as the
// panel shows its small labels).
size_t viewsShowing(const json &tree, const std::string &text) {
  std::string capitals = text;
  for (char &c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto shows = [&](const json &v, const char *member) {
    return v.contains(member) && (v[member] == text || v[member] == capitals);
  };
  return vt::test::findViews(tree, [&](const json &v) { return shows(v, "text") || shows(v, "title"); }).size();
}

std::string pasteboardText() {
  char *text = vt_clipboard_get();
  std::string copy = text ? text : "<null>";
  vt_free_string(text);
  return copy;
}

TEST_P(Texts, ReachTheDesktopDecodedOnEveryTextExport) {
  twoScreens();
  runHost([&] {
    EXPECT_EQ(vt_clipboard_set(in()), 0);
    EXPECT_EQ(pasteboardText(), out()) << "the clipboard takes the text whole";

    // Every label gets the text cut to the characters a label can show.
    const std::string shown = out().substr(0, vt::kLineCharacters);
    const char *t = in();
    vt_panel_show(t, t, t, t, t, t, t, t, t, t, 1, 1, 1, nullptr, nullptr, nullptr, nullptr);
    vt_panel_set_status(t, 1);
    vt_panel_set_password(t);
    vt_panel_set_copytext(t);
    vt::test::onMain([] {}); // after the posted work
    auto panels = libraryWindowsAtLevel(0);
    ASSERT_EQ(panels.size(), 1u);
    // Nine texts of the layout and the status line; an empty sub-value and
    // rows title leave their parts out.
    EXPECT_EQ(viewsShowing(panels[0]["contentView"], shown), shown.empty() ? 7u : 10u);
    vt_panel_set_rows(t);
    vtos_press(shown.c_str());
    EXPECT_EQ(pasteboardText(), shown) << "the copy button puts the copy text on the pasteboard";

    vt_panel_show_go(t, t, t, t, t, t, t, t, t, t, t, t, nullptr, nullptr);
    vt::test::onMain([] {});
    EXPECT_EQ(viewsShowing(libraryWindowsAtLevel(0).at(0)["contentView"], shown), 12u)
        << "every text of the guided layout";

    auto answer = std::async(std::launch::async, [t] { return vt_consent_ask(t, 30); });
    ASSERT_TRUE(waitUntil([] { return !libraryWindowsAtLevel(8).empty(); }, 30)) << "no consent dialog";
    auto headline = vt::test::findViews(libraryWindowsAtLevel(8)[0]["contentView"], [](const json &v) {
                      return v["kind"] == "textField" && v["font"]["weight"] == "bold";
                    }).at(0)["text"].get<std::string>();
    // (A long name is shortened to what fits before the question.)
    EXPECT_EQ(headline.substr(0, std::min<size_t>(out().size(), 10)), out().substr(0, 10));
    EXPECT_TRUE(waitUntil([] { return vtos_press("Ablehnen") == 0; }, 30));
    EXPECT_EQ(answer.get(), 3);

    // Last, since every later look at the windows would carry the banner's text.
    vt_banner_show(in());
    vt::test::onMain([] {});
    auto banners = libraryWindowsAtLevel(1000);
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0]["contentView"]["subviews"].at(0)["text"], shown);
  }, 100);
}

INSTANTIATE_TEST_SUITE_P(BadInput, Texts, testing::ValuesIn(textCases()),
                         [](const testing::TestParamInfo<TextCase> &info) { return info.param.name; });

// A gigabyte costs what a label shows: each text is cut before the main
// thread lays anything out, and only the first bytes of it are read. The
// text is mapped, not allocated (16 MB of memory).
TEST(BadInput, AGigabyteTextIsCutToWhatALabelShowsOnEveryLabelExport) {
  twoScreens();
  vt::test::HugeText huge(size_t{1} << 30, 'x');
  if (!huge.valid()) GTEST_SKIP() << "no room to map a gigabyte here";
  const std::string shown(vt::kLineCharacters, 'x');
  runHost([&] {
    const char *t = huge.c_str();
    vt_banner_show(t);
    vt_panel_show(t, t, t, t, t, t, t, t, t, t, 1, 1, 1, nullptr, nullptr, nullptr, nullptr);
    vt_panel_set_status(t, 1);
    vt_panel_set_password(t);
    vt_panel_set_copytext(t);
    vt_panel_set_rows(t);
    vt::test::onMain([] {});
    EXPECT_EQ(libraryWindowsAtLevel(1000).at(0)["contentView"]["subviews"].at(0)["text"], shown) << "banner";
    // Nine texts of the layout and the status line; the one row's label is
    // narrower and cut shorter.
    auto panel = libraryWindowsAtLevel(0).at(0)["contentView"];
    EXPECT_EQ(viewsShowing(panel, shown), 10u);
    EXPECT_EQ(viewsShowing(panel, std::string(vt::kCellCharacters, 'x')), 1u) << "the row";
    EXPECT_EQ(vtos_press(shown.c_str()), 0);
    EXPECT_EQ(pasteboardText(), shown) << "copy text";

    vt_panel_show_go(t, t, t, t, t, t, t, t, t, t, t, t, nullptr, nullptr);
    vt::test::onMain([] {});
    EXPECT_EQ(viewsShowing(libraryWindowsAtLevel(0).at(0)["contentView"], shown), 12u) << "guided layout";

    auto answer = std::async(std::launch::async, [t] { return vt_consent_ask(t, 30); });
    ASSERT_TRUE(waitUntil([] { return !libraryWindowsAtLevel(8).empty(); }, 30)) << "no consent dialog";
    auto headline = vt::test::findViews(libraryWindowsAtLevel(8)[0]["contentView"], [](const json &v) {
                      return v["kind"] == "textField" && v["font"]["weight"] == "bold";
                    }).at(0)["text"].get<std::string>();
    EXPECT_EQ(headline.substr(0, 4), "xxxx");
    EXPECT_TRUE(waitUntil([] { return vtos_press("Ablehnen") == 0; }, 30));
    EXPECT_EQ(answer.get(), 3);
  }, 100);
}

// A row as long as a gigabyte takes a label's worth; the rows after it still
// come. (The row is read to its end, which ThreadSanitizer cannot do.)
TEST(BadInput, AGigabyteRowIsCutAndTheRowsAfterItKept) {
  if (vt::test::threadSanitizer()) GTEST_SKIP() << "ThreadSanitizer cannot read gigabytes";
  twoScreens();
  vt::test::HugeText huge(size_t{1} << 30, 'x', "\tV\nB\tC");
  if (!huge.valid()) GTEST_SKIP() << "no room to map a gigabyte here";
  runHost([&] {
    vt_panel_show("", "", "", "", "", "", "", "", "Zeilen", "", 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    vt_panel_set_rows(huge.c_str());
    vt::test::onMain([] {});
    auto rows = vt::test::findViews(libraryWindowsAtLevel(0).at(0)["contentView"], [](const json &v) {
      return v["kind"] == "textField" && v["font"]["size"] == 12.5;
    });
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]["text"], std::string(vt::kCellCharacters, 'x'));
    EXPECT_EQ(rows[1]["text"], "V");
    EXPECT_EQ(rows[2]["text"], "B");
    EXPECT_EQ(rows[3]["text"], "C");
  }, 100);
}

// ---- Numbers out of range --------------------------------------------------

size_t deliveredSince(int64_t total) {
  EXPECT_EQ(vtos_wait_events(5), 0);
  return static_cast<size_t>(stateJson()["deliveredTotal"].get<int64_t>() - total);
}

TEST(BadInput, InputItCannotPostIsDroppedAndWildButtonsPressTheLeftOne) {
  twoScreens();
  runHost([] {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    auto total = stateJson()["deliveredTotal"].get<int64_t>();
    for (auto [x, y] : {std::pair{nan, 1.0}, {1.0, nan}, {inf, 1.0}, {1.0, -inf}, {nan, nan}})
      vt_input_mouse(x, y, 1, 1, 120);
    for (int32_t code : {-1, 65536, INT32_MIN, INT32_MAX}) vt_input_key(code, 1, ~uint64_t{0});
    vt_input_reset(); // nothing held
    EXPECT_EQ(deliveredSince(total), 0u);

    for (int32_t button : {4, -1, INT32_MIN, INT32_MAX}) {
      vt_input_mouse(2, 1, button, 1, 0);
      vt_input_mouse(2, 1, button, 0, 0);
      EXPECT_EQ(vtos_wait_events(5), 0);
      auto delivered = stateJson()["delivered"];
      ASSERT_GE(delivered.size(), 3u);
      // a move and the press, then a drag to the same place and the release
      EXPECT_EQ(delivered[delivered.size() - 3]["type"], "leftMouseDown") << button;
      EXPECT_EQ(delivered.back()["type"], "leftMouseUp") << button;
    }
    vt_input_mouse(2, 1, 0, 0, INT32_MIN);
    EXPECT_EQ(vtos_wait_events(5), 0);
    auto scroll = stateJson()["delivered"].back();
    EXPECT_EQ(scroll["type"], "scrollWheel");
    EXPECT_EQ(scroll["lines"], INT32_MIN / 120);
  });
}

TEST(BadInput, TheLongestConsentDeadlineStillTakesTheAnswer) {
  twoScreens();
  runHost([] {
    auto answer = std::async(std::launch::async, [] { return vt_consent_ask("Anna", INT32_MAX); });
    ASSERT_TRUE(waitUntil([] { return !libraryWindowsAtLevel(8).empty(); })) << "no consent dialog";
    EXPECT_EQ(vtos_press("Zulassen"), 0);
    EXPECT_EQ(answer.get(), 2);
  });
}

// ---- Before the application, and without a loop ---------------------------

// A fresh process: nothing made yet. What runs on the caller's thread answers
// at once; posted work waits for the loop and then runs in order; a consent
// without a loop gives up at its deadline.
TEST(BadInput, BeforeTheApplicationAndWithoutALoop) {
  twoScreens();
  EXPECT_EQ(stateJson()["activationPolicy"], -1) << "no application object yet";

  vt_free_string(nullptr);
  EXPECT_EQ(vt_screen_count(), 2);
  Geometry g;
  EXPECT_EQ(geometry(1, g, -1), 0);
  EXPECT_EQ(g.pixelWidth, 6);
  int32_t width = 0, height = 0;
  EXPECT_EQ(vt_capture_start(1, 1, &width, &height), 0);
  EXPECT_EQ(width, 6);
  std::vector<uint8_t> frame(6 * 4 * 4);
  EXPECT_TRUE(waitUntil([&] { return vt_capture_frame(frame.data(), int32_t(frame.size()), &width, &height) == 1; }))
      << "streams run without the loop";
  vt_capture_stop();
  EXPECT_EQ(vt_capture_stop_reason(), VT_CAPTURE_RUNNING) << "stopped by the host";
  EXPECT_EQ(vt_input_lock_available(), 1);
  EXPECT_EQ(vt_input_lock_state(), VT_LOCK_OFF);
  EXPECT_EQ(vt_input_inject_ok(), 1);
  EXPECT_EQ(vt_clipboard_access(), VT_CLIPBOARD_ACCESS_SILENT);
  EXPECT_EQ(vt_screen_recording_ok(), 1);
  EXPECT_EQ(vt_accessibility_ok(), 1);
  EXPECT_EQ(vt_clipboard_set("vorher"), 0);
  EXPECT_EQ(pasteboardText(), "vorher");
  EXPECT_GT(vt_clipboard_changecount(), 0);
  EXPECT_EQ(vt_console_uid(), 501);
  char *user = vt_console_username();
  EXPECT_STREQ(user, "anna");
  vt_free_string(user);

  auto start = Clock::now();
  EXPECT_EQ(std::async(std::launch::async, [] { return vt_consent_ask("Anna", 1); }).get(), 3)
      << "no loop runs to show the dialog";
  EXPECT_GE(since(start), 3 * 0.95) << "its deadline is seconds + 2 s";
  EXPECT_LE(since(start), 3 * 1.1);

  vt_banner_show("erste");
  vt_banner_show("zweite");
  vt_blank(1);
  vt_blank(0);
  vt_panel_show("Titel", "", "", "", "", "", "", "", "", "", 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  vt_panel_set_status("Bereit", 2);
  vt_input_lock(1);
  EXPECT_EQ(vt_input_lock_state(), VT_LOCK_OFF) << "the lock takes effect once the loop runs";
  vt_input_lock(0);
  EXPECT_TRUE(vt::test::windowsJson().empty()) << "nothing is shown before the loop runs";
  vt_runloop_stop(); // ends the loop once it has run the work posted before
  vt_runloop_run();
  EXPECT_EQ(stateJson()["activationPolicy"], 0) << "the application, made regular by the panel's show";
  runHost([] {
    vt::test::onMain([] {}); // after everything posted before the loop
    auto banners = libraryWindowsAtLevel(1000);
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0]["contentView"]["subviews"].at(0)["text"], "zweite");
    auto panels = libraryWindowsAtLevel(0);
    ASSERT_EQ(panels.size(), 1u) << "no blanking windows are left";
    EXPECT_EQ(viewsShowing(panels[0]["contentView"], "Bereit"), 1u);
  });
}

// ---- Many threads at once --------------------------------------------------

// Every export that the host may call from several threads at once, called so
// from eight threads while the loop runs; afterwards each family still
// answers as it should.
TEST(BadInput, EveryThreadSafeExportFromEightThreadsAtOnce) {
  vt::test::TempDir home; // for the wallpaper's restore file and the pictures
  setenv("HOME", home.path().c_str(), 1);
  std::vector<uint8_t> grey(4 * 4 * 4, 0x80);
  ASSERT_TRUE(headless::writePNG(home.file("a.png"), 4, 4, 16, grey.data()));
  ASSERT_TRUE(headless::writePNG(home.file("b.png"), 4, 4, 16, grey.data()));
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 4, 2], "scale": 1, "desktopPicture": ")" +
                      home.file("a.png") + R"("}, {"displayID": 2, "bounds": [4, 0, 3, 2], "scale": 2,
                      "desktopPicture": ")" + home.file("b.png") + R"("}]})");
  runHost([] {
    auto pictures = stateJson()["desktopPictures"];
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([t, &go] {
        while (!go) std::this_thread::yield();
        std::vector<uint8_t> frame(6 * 4 * 4);
        std::string mine = "Faden " + std::to_string(t);
        for (int i = 0; i < 40; ++i) {
          int32_t w = 0, h = 0;
          double d = 0;
          switch ((t + i) % 10) {
          case 0:
            vt_screen_refresh();
            vt_screen_geometry(t, &d, &d, &d, &d, &w, &h, nullptr);
            break;
          case 1:
            vt_capture_start(t % 2, i % 2, &w, nullptr);
            break;
          case 2:
            vt_capture_frame(i % 3 ? frame.data() : nullptr, int32_t(frame.size()), nullptr, &h);
            vt_capture_stop_reason();
            break;
          case 3:
            if (i % 7 == 0) vt_capture_stop();
            vt_screen_count();
            break;
          case 4:
            vt_clipboard_set(mine.c_str());
            vt_free_string(vt_clipboard_get());
            vt_clipboard_changecount();
            vt_clipboard_access();
            break;
          case 5:
            vt_banner_show(mine.c_str());
            if (i % 3 == 0) vt_banner_hide();
            break;
          case 6:
            vt_panel_show(mine.c_str(), "", "", "", "", "", "", "", "", "", 1, 0, 0, nullptr, nullptr, nullptr,
                          nullptr);
            vt_panel_set_status(mine.c_str(), t);
            vt_panel_set_rows("a\tb\nc\td");
            break;
          case 7:
            vt_panel_set_password(mine.c_str());
            vt_panel_set_copytext(mine.c_str());
            vt_panel_set_toggle(i % 2);
            break;
          case 8:
            vt_input_lock(i % 2);
            vt_input_lock_available();
            vt_input_lock_state();
            vt_input_inject_ok();
            vt_blank(i % 2);
            vt_wallpaper_hide(i % 2);
            if (i % 5 == 0) vt_wallpaper_repair();
            break;
          case 9:
            vt_screen_recording_ok();
            vt_screen_recording_request();
            vt_accessibility_ok();
            vt_accessibility_prompt();
            vt_console_uid();
            vt_free_string(vt_console_username());
            if (i % 10 == 9) vt_consent_ask(mine.c_str(), 0);
            break;
          }
        }
      });
    go = true;
    for (auto &thread : threads) thread.join();

    vt_capture_stop();
    EXPECT_EQ(vt_capture_frame(nullptr, 0, nullptr, nullptr), -2);
    EXPECT_EQ(vt_screen_count(), 2);
    EXPECT_EQ(vt_clipboard_set("danach"), 0);
    EXPECT_EQ(pasteboardText(), "danach");
    vt_blank(0);
    vt_input_lock(0);
    vt_wallpaper_hide(1);
    vt::test::onMain([] {});
    EXPECT_NE(stateJson()["desktopPictures"], pictures) << "the desktop pictures hidden";
    vt_wallpaper_hide(0);
    vt_banner_show("danach");
    vt::test::onMain([] {});
    EXPECT_EQ(stateJson()["desktopPictures"], pictures) << "the desktop pictures put back";
    EXPECT_TRUE(libraryWindowsAtLevel(1000).size() == 1u) << "one banner";
    int32_t w = 0, h = 0;
    EXPECT_EQ(vt_capture_start(0, 0, &w, &h), 0);
    std::vector<uint8_t> frame(4 * 2 * 4);
    EXPECT_TRUE(waitUntil([&] { return vt_capture_frame(frame.data(), int32_t(frame.size()), &w, &h) == 1; }));
    vt_capture_stop();
  });
}

} // namespace
