// The desktop's configuration: the file at start-up and vtos_configure.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/configuration.h"
#include "config/faults.h"
#include "os/displays.h"
#include "support/host.h"
#include "support/tempdir.h"
#include "vtos.h"

namespace {

// The file is created by mkstemp, which writes the unique name over the six X's; that is why the
// name sits in a writable array and not behind a pointer to a literal. fdopen takes over the
// descriptor, so fclose both flushes the text and closes it. The caller owns the file and removes
// it by the returned path.
std::string tempFile(const std::string &text) {
  char name[] = "/tmp/vtos-config-XXXXXX";
  int fd = mkstemp(name);
  std::FILE *f = fdopen(fd, "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
  return name;
}

// With the variable unset there is no file to read, and the answer is display 1 at 1440 x 900
// points. Its mode has twice as many pixels each way, 2880 x 1800, so the default scale is 2.
TEST(Config, WithoutAFileThereIsOneDefaultScreen) {
  unsetenv("VT_HEADLESS_CONFIG");
  auto ids = os::displays::activeDisplays();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(os::displays::bounds(1), os::gfx::Rect(0, 0, 1440, 900));
  auto mode = os::displays::copyDisplayMode(1);
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->pixelWidth, 2880);
  EXPECT_EQ(mode->pixelHeight, 1800);
}

TEST(Config, TheFileNamedByTheEnvironmentIsRead) {
  // The odd width is chosen so that the scale gives a half pixel and the rounding shows, while 500
  // x 1.5 = 750 comes out whole. Display 7 cannot be mistaken for the default display 1.
  auto path = tempFile(R"({"screens": [{"displayID": 7, "bounds": [0, 0, 1001, 500], "scale": 1.5}]})");
  setenv("VT_HEADLESS_CONFIG", path.c_str(), 1);
  auto ids = os::displays::activeDisplays();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0], 7u);
  auto mode = os::displays::copyDisplayMode(7);
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->pixelWidth, 1502); // 1001 x 1.5 = 1501.5, rounded
  EXPECT_EQ(mode->pixelHeight, 750);
  std::remove(path.c_str());
}

TEST(Config, AFileThatFailsValidationIsReportedOnceAndTheDefaultUsed) {
  // A scale of 9 is past the upper limit of 4 and is the one thing wrong here. If the screen were
  // used all the same, the list would hold display 7 instead of the default 1.
  auto path = tempFile(R"({"screens": [{"displayID": 7, "bounds": [0, 0, 800, 600], "scale": 9}]})");
  setenv("VT_HEADLESS_CONFIG", path.c_str(), 1);
  // Capturing starts before the first question about displays, because that question is what makes
  // the file be read and reported.
  testing::internal::CaptureStderr();
  auto ids = os::displays::activeDisplays();
  auto err = testing::internal::GetCapturedStderr();
  // One line break in the captured text means one line of report. The checks below want the file's
  // path and the exact member in it, so that a user can find the mistake.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(path), std::string::npos) << err;
  EXPECT_NE(err.find("screens[0].scale: "), std::string::npos) << err;
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0], 1u);
  std::remove(path.c_str());
}

TEST(Config, AMisspeltMemberInTheFileIsNamedAndTheDefaultUsed) {
  // The screen is valid, so the misspelt member alone causes the refusal. Getting display 1 and
  // not 7 shows that the whole file is dropped, not just the member nobody knows.
  auto path = tempFile(R"({"screens": [{"displayID": 7, "bounds": [0, 0, 800, 600]}], "permisions": {}})");
  setenv("VT_HEADLESS_CONFIG", path.c_str(), 1);
  testing::internal::CaptureStderr();
  auto ids = os::displays::activeDisplays();
  auto err = testing::internal::GetCapturedStderr();
  // The report has the form path, member, reason, each parted by a colon and a space.
  EXPECT_NE(err.find(path + ": permisions: "), std::string::npos) << err;
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0], 1u);
  std::remove(path.c_str());
}

// Runs `read` on a thread of its own and waits for it at most 5 s; a read
// still waiting then on a FIFO is let go by opening the FIFO's other end.
template <typename Read>
auto withinDeadline(Read read, const std::string &fifo) {
  // The packaged task carries the result of the read, or an exception thrown by it, over to the
  // future.
  std::packaged_task<decltype(read())()> task(read);
  // The future has to be taken before the task is moved into the thread, since the moved-from task
  // no longer has a result to share.
  auto answer = task.get_future();
  std::thread reader(std::move(task));
  bool inTime = answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!inTime) {
    // A reader blocked in opening the FIFO goes on once a writer opens it, and closing that writer
    // gives it the end of the file. With O_NONBLOCK this open cannot hang in turn: when nobody is
    // reading it fails at once, and there is no descriptor to close.
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  // The thread must be joined on both paths, because destroying a thread that is still joinable
  // ends the process.
  reader.join();
  // This check does not return from the function, so a late answer is still handed to the caller
  // and the test can go on to its other checks.
  EXPECT_TRUE(inTime) << "the read waited on the FIFO";
  return answer.get();
}

// Opening a FIFO for reading in the usual way blocks until a writer comes, and here none ever
// does. The desktop has to notice the kind of file without waiting, or start-up would hang on it.
TEST(Config, AFifoAtStartUpIsRefusedAtOnceAndOnlyOnce) {
  vt::test::TempDir dir;
  auto fifo = dir.file("config.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv("VT_HEADLESS_CONFIG", fifo.c_str(), 1);
  testing::internal::CaptureStderr();
  auto ids = withinDeadline([] { return os::displays::activeDisplays(); }, fifo);
  // The second question is asked inside the same capture. The single line counted below therefore
  // covers both calls: the refusal is not repeated, and the default screens stay as they were.
  auto later = os::displays::activeDisplays();
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(fifo + ": the configuration: is not a regular file"), std::string::npos) << err;
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(later, ids);
}

// Each row gives the reader one path and either the exact refusal or none. The limit is tried from
// both sides, with a file of exactly the largest size and one a single byte longer. The device
// would never reach an end if it were read, and the FIFO would never open, so both must be refused
// by their kind.
TEST(Config, OnlyARegularFileOfAtMostOneMegabyteIsRead) {
  vt::test::TempDir dir;
  auto fifo = dir.file("config.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Spaces alone are not JSON, yet the file is accepted: the reader judges kind and size and
  // leaves the content to a later step.
  const std::string largest(static_cast<size_t>(headless::kLargestConfigFile), ' ');
  struct Case {
    const char *name;
    std::string path;
    const char *refusal; // empty: read
  } cases[] = {
      {"small", dir.write("small.json", "{}"), ""},
      {"largest", dir.write("largest.json", largest), ""},
      {"one_byte_too_many", dir.write("large.json", largest + " "), "the configuration: is larger than 1 MB"},
      {"fifo", fifo, "the configuration: is not a regular file"},
      {"endless_device", "/dev/zero", "the configuration: is not a regular file"},
      {"folder", dir.path(), "the configuration: is not a regular file"},
      {"missing", dir.file("nowhere.json"), "the configuration: cannot be opened"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string refusal;
    // Every row runs under the deadline, with the FIFO as the way to release a stuck read. For
    // rows that read another path, opening the FIFO would simply fail, as nobody reads from it.
    auto text = withinDeadline([&] { return headless::readConfigurationFile(c.path, refusal); }, fifo);
    // The first character decides: an empty refusal text starts with its terminator and counts as
    // false.
    if (*c.refusal) {
      EXPECT_FALSE(text);
      EXPECT_EQ(refusal, c.refusal);
    } else {
      ASSERT_TRUE(text) << refusal;
      // The file is read a second time by other means, in binary, so that a text cut short or
      // altered by the reader would show as a difference.
      std::ifstream in(c.path, std::ios::binary);
      EXPECT_EQ(*text, std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }
}

// The text breaks off after a brace and a bare word, so parsing fails before any member can be
// looked at. The outcome is the same as for a file that parses but is not valid: a report naming
// the path, and display 1.
TEST(Config, AnUnreadableFileIsReportedAndTheDefaultUsed) {
  auto path = tempFile("{not json");
  setenv("VT_HEADLESS_CONFIG", path.c_str(), 1);
  testing::internal::CaptureStderr();
  auto ids = os::displays::activeDisplays();
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(path), std::string::npos) << err;
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0], 1u);
  std::remove(path.c_str());
}

// Each configuration states the whole arrangement and does not add to the one before. Display 1 is
// missing from the second text, so it is detached, and display 2 stays with new bounds.
TEST(Config, ScreensAttachAndDetachAsConfigured) {
  unsetenv("VT_HEADLESS_CONFIG");
  ASSERT_EQ(vtos_configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 1},
                                          {"displayID": 2, "bounds": [800, 0, 800, 600], "scale": 1}]})"),
            0);
  EXPECT_EQ(os::displays::activeDisplays().size(), 2u);
  EXPECT_EQ(os::displays::bounds(2), os::gfx::Rect(800, 0, 800, 600));
  ASSERT_EQ(vtos_configure(R"({"screens": [{"displayID": 2, "bounds": [0, 0, 640, 480], "scale": 2}]})"), 0);
  auto ids = os::displays::activeDisplays();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0], 2u);
  // Asking for a display that has gone is allowed and gives an empty rectangle.
  EXPECT_TRUE(os::displays::bounds(1).isEmpty());
}

// What the desktop shows of its configuration: the screens as vtos_state_json
// lists them and whether screen recording is allowed.
nlohmann::json observable() {
  auto state = vt::test::stateJson();
  // Both parts go into one JSON value, so a single comparison shows whether a refused
  // configuration left any trace.
  return {{"screens", state["screens"]}, {"screenRecording", headless::Configuration::shared().config().screenRecording}};
}

// One configuration that must be refused, with what its report has to say. The member is looked
// for together with the colon after it, and the reason only as a part of the line, so the wording
// around it may change.
struct Refused {
  const char *name;
  std::string json;
  std::string member; // named on the stderr line
  std::string reason; // part of the reason given
};

// Puts the text of one screen into a configuration as it stands, so mistakes in it reach the
// parser unaltered and are reported under screens[0].
std::string one(const std::string &screen) { return R"({"screens": [)" + screen + "]}"; }
// The second screen has index 1. Where the two clash, the report names screens[1] as the bad one
// and refers back to screens[0].
std::string two(const std::string &a, const std::string &b) { return R"({"screens": [)" + a + ", " + b + "]}"; }

TEST(Config, ABadConfigurationIsRefusedWholeWithItsReasonAndTheDesktopGoesOn) {
  unsetenv("VT_HEADLESS_CONFIG");
  const std::string good = R"({"displayID": 1, "bounds": [0, 0, 320, 200], "scale": 1})";
  // The starting state is chosen so that leaks show: a small screen whose size no row uses, and
  // screen recording allowed, while rows that carry a valid value for the permission set it to
  // false.
  vt::test::configure(R"({"screens": [)" + good + R"(], "permissions": {"screenRecording": true}})");
  // The size limit is 16384 pixels a side, counted after scaling and rounding: 4097 x 4 = 16388 is
  // too high, 16384.5 rounds to 16385, and 0.9 x 0.5 = 0.45 rounds to no pixel at all. UUIDs are
  // compared without regard to case, and also against those derived from a display's number, so a
  // configured UUID ending in 1 clashes with display 1. A screen starting at x 799 overlaps one
  // that ends at 800 by a single point.
  const Refused cases[] = {
      {"zero_width", one(R"({"bounds": [0, 0, 0, 900]})"), "screens[0].bounds", "above 0"},
      {"negative_height", one(R"({"bounds": [0, 0, 1440, -1]})"), "screens[0].bounds", "above 0"},
      {"infinite_width", one(R"({"bounds": [0, 0, 1e999, 900]})"), "the configuration", "not JSON"},
      {"scale_zero", one(R"({"scale": 0})"), "screens[0].scale", "outside 0.5…4"},
      {"scale_negative", one(R"({"scale": -2})"), "screens[0].scale", "outside 0.5…4"},
      {"scale_below", one(R"({"scale": 0.49})"), "screens[0].scale", "outside 0.5…4"},
      {"scale_above", one(R"({"scale": 4.01})"), "screens[0].scale", "outside 0.5…4"},
      {"too_wide", one(R"({"bounds": [0, 0, 16385, 100], "scale": 1})"), "screens[0].bounds", "16384"},
      {"too_high_at_scale", one(R"({"bounds": [0, 0, 100, 4097], "scale": 4})"), "screens[0].bounds", "16384"},
      // Sizes whose pixels are past any integer, and sizes under a pixel.
      {"past_the_integers", one(R"({"bounds": [0, 0, 1e19, 900], "scale": 2})"), "screens[0].bounds", "16384"},
      {"largest_double", one(R"({"bounds": [0, 0, 100, 1.7e308], "scale": 4})"), "screens[0].bounds", "16384"},
      {"rounds_past_the_limit", one(R"({"bounds": [0, 0, 16384.5, 100], "scale": 1})"), "screens[0].bounds", "16384"},
      {"under_a_pixel", one(R"({"bounds": [0, 0, 0.9, 100], "scale": 0.5})"), "screens[0].bounds", "at least 1"},
      // Misspelt members, at each level, are named.
      {"unknown_top", R"({"screen": []})", "screen", "not a member"},
      {"unknown_permission", R"({"permisions": {"screenRecording": false}})", "permisions", "not a member"},
      {"unknown_in_permissions", R"({"permissions": {"screenrecording": false}})", "permissions.screenrecording",
       "not a member"},
      {"unknown_in_screen", one(R"({"displayID": 1, "colour": "red"})"), "screens[0].colour", "not a member"},
      {"unknown_in_user", R"({"consoleUser": {"name": "anna", "id": 501}})", "consoleUser.id", "not a member"},
      // The refusal stays one line of text whatever the bytes it quotes.
      {"unknown_with_line_break", R"({"scr\neens": []})", R"("scr\neens")", "not a member"},
      {"not_json_odd_bytes", "{\"a\x7f\xff\x01", "the configuration", "not JSON"},
      {"id_zero", one(R"({"displayID": 0})"), "screens[0].displayID", "outside 1…4294967295"},
      {"id_negative", one(R"({"displayID": -1})"), "screens[0].displayID", "outside 1…4294967295"},
      {"id_past_32_bits", one(R"({"displayID": 4294967296})"), "screens[0].displayID", "outside 1…4294967295"},
      {"id_fraction", one(R"({"displayID": 1.5})"), "screens[0].displayID", "integer"},
      {"id_twice",
       two(R"({"displayID": 2, "bounds": [0, 0, 800, 600]})", R"({"displayID": 2, "bounds": [800, 0, 800, 600]})"),
       "screens[1].displayID", "screens[0]"},
      {"uuid_short", one(R"({"uuid": "1234"})"), "screens[0].uuid", "UUID text"},
      {"uuid_not_hex", one(R"({"uuid": "G0000000-0000-4000-8000-000000000001"})"), "screens[0].uuid", "UUID text"},
      {"uuid_number", one(R"({"uuid": 7})"), "screens[0].uuid", "UUID text"},
      {"uuid_twice",
       two(R"({"displayID": 1, "bounds": [0, 0, 800, 600], "uuid": "0000000A-0000-4000-8000-000000000001"})",
           R"({"displayID": 2, "bounds": [800, 0, 800, 600], "uuid": "0000000a-0000-4000-8000-000000000001"})"),
       "screens[1].uuid", "screens[0]"},
      {"uuid_twice_with_a_derived_one",
       two(R"({"displayID": 1, "bounds": [0, 0, 800, 600]})",
           R"({"displayID": 2, "bounds": [800, 0, 800, 600], "uuid": "00000000-0000-4000-8000-000000000001"})"),
       "screens[1].uuid", "screens[0]"},
      {"overlapping",
       two(R"({"displayID": 1, "bounds": [0, 0, 800, 600]})", R"({"displayID": 2, "bounds": [799, 0, 800, 600]})"),
       "screens[1].bounds", "overlaps screens[0]"},
      {"inside_another",
       two(R"({"displayID": 1, "bounds": [0, 0, 800, 600]})", R"({"displayID": 2, "bounds": [100, 100, 10, 10]})"),
       "screens[1].bounds", "overlaps screens[0]"},
      // Good members beside a bad one change nothing either.
      {"good_then_bad",
       R"({"permissions": {"screenRecording": false}, "screens": [{"displayID": 5, "bounds": [0, 0, 640, 480]},
           {"displayID": 6, "bounds": [640, 0, 640, 480], "scale": 9}]})",
       "screens[1].scale", "outside 0.5…4"},
      {"screens_not_a_list", R"({"screens": 3})", "screens", "list"},
      {"bounds_short", one(R"({"bounds": [1, 2]})"), "screens[0].bounds", "4 numbers"},
      {"permission_text", R"({"permissions": {"screenRecording": "yes"}})", "permissions.screenRecording",
       "true or false"},
      {"uid_past_32_bits", R"({"consoleUser": {"name": "anna", "uid": 1099511627776}})", "consoleUser.uid",
       "32-bit"},
      {"empty_text", "", "the configuration", "not JSON"},
      {"not_an_object", "[]", "the configuration", "object"},
  };
  // The snapshot is taken once, before the first row, so changes that built up over several
  // refusals would be found as well.
  auto before = observable();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(vtos_configure(c.json.c_str()), -1);
    auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The last byte is left out because it is the line break that ends the report. Bytes above
    // 0x7f are allowed in general, since the reasons contain the character … in UTF-8; 0xff is
    // not, as it never occurs in well-formed UTF-8. The bytes are taken as unsigned so that these
    // comparisons hold where char is signed.
    EXPECT_TRUE(std::none_of(err.begin(), err.end() - 1, [](unsigned char b) { return b < 0x20 || b == 0x7f || b == 0xff; }))
        << err;
    EXPECT_NE(err.find(c.member + ": "), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_EQ(observable(), before);
    int32_t w = 0, h = 0;
    // Four bytes a pixel make 256000 bytes, exactly enough for the screen set up at the start. The
    // read succeeding with 320 x 200 shows that the screen is still there and still drawn.
    std::vector<uint8_t> pixels(320 * 200 * 4);
    EXPECT_EQ(vtos_read_pixels(0, 0, pixels.data(), static_cast<int64_t>(pixels.size()), &w, &h), 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
  }
  testing::internal::CaptureStderr();
  // A null text is refused like a bad one, with a report, and is not taken as a wish for the
  // default.
  EXPECT_EQ(vtos_configure(nullptr), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("the configuration: "), std::string::npos);
  // After all the refusals a good configuration is still accepted and takes effect.
  vt::test::configure(one(R"({"displayID": 4, "bounds": [0, 0, 640, 480]})"));
  EXPECT_EQ(vt::test::stateJson()["screens"][0]["displayID"], 4);
}

// These are the accepted neighbours of the refused rows above. 4096 x 4 and 32768 x 0.5 both give
// exactly 16384 pixels, 16384.49 rounds down to it, and 1 x 0.5 = 0.5 rounds up to one pixel.
// Screens may share an edge, as with one ending and the next starting at y 600. An empty list of
// screens is valid too.
TEST(Config, ArrangementsAtTheLimitsAreAccepted) {
  unsetenv("VT_HEADLESS_CONFIG");
  const std::pair<const char *, std::string> cases[] = {
      {"no_screens", R"({"screens": []})"},
      {"main_not_first",
       two(R"({"displayID": 2, "bounds": [-800, 0, 800, 600]})", R"({"displayID": 1, "bounds": [0, 0, 800, 600]})")},
      {"touching", two(R"({"displayID": 1, "bounds": [0, 0, 800, 600]})", R"({"displayID": 2, "bounds": [0, 600, 800, 600]})")},
      {"largest", one(R"({"bounds": [0, 0, 4096, 4096], "scale": 4})")},
      {"smallest_scale", one(R"({"bounds": [0, 0, 32768, 100], "scale": 0.5})")},
      {"rounds_to_the_limit", one(R"({"bounds": [0, 0, 16384.49, 100], "scale": 1})")},
      {"rounds_up_to_a_pixel", one(R"({"bounds": [0, 0, 1, 100], "scale": 0.5})")},
      {"highest_id", one(R"({"displayID": 4294967295})")},
  };
  for (const auto &[name, json] : cases) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(vtos_configure(json.c_str()), 0);
    // Acceptance has to be silent, so a warning on stderr fails the row even when the call answers
    // 0.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(Config, ScreensAreListedByIndexMainFirstWithTheirIds) {
  unsetenv("VT_HEADLESS_CONFIG");
  // The main screen, the one at the origin, is given second on purpose. It must come out as index
  // 0, so the index follows neither the order of the text nor the display numbers alone.
  vt::test::configure(two(R"({"displayID": 9, "bounds": [-800, 100, 800, 600], "scale": 1})",
                          R"({"displayID": 3, "bounds": [0, 0, 1280, 800], "scale": 2})"));
  auto screens = vt::test::stateJson()["screens"];
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0], (nlohmann::json{{"index", 0},
                                        {"displayID", 3},
                                        {"uuid", "00000000-0000-4000-8000-000000000003"},
                                        {"bounds", {0, 0, 1280, 800}},
                                        {"scale", 2}}));
  EXPECT_EQ(screens[1], (nlohmann::json{{"index", 1},
                                        {"displayID", 9},
                                        {"uuid", "00000000-0000-4000-8000-000000000009"},
                                        {"bounds", {-800, 100, 800, 600}},
                                        {"scale", 1}}));
  int32_t w = 0, h = 0;
  // With no buffer the call fails but still fills in the size. That is enough to tell the screens
  // apart: index 1 is 800 x 600 pixels, while index 0 would be 2560 x 1600.
  EXPECT_EQ(vtos_read_pixels(1, 0, nullptr, 0, &w, &h), -1);
  EXPECT_EQ(w, 800) << "index 1 is the screen listed second";
  EXPECT_EQ(h, 600);
}

// A display keeps its UUID when its number changes (displays numbered anew
// after a restart); without a configured one the UUID comes from the number.
TEST(Config, ADisplayKeepsItsUUIDWhenItsNumberChanges) {
  unsetenv("VT_HEADLESS_CONFIG");
  // The letters matter here: the UUID is written in capitals, and a lookup in small letters below
  // must still find it.
  const std::string kept = "5A1B2C3D-0000-4000-8000-00000000ABCD";
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600]},
                                      {"displayID": 2, "bounds": [800, 0, 800, 600], "uuid": ")" + kept + R"("}]})");
  EXPECT_EQ(os::displays::uuid(1), "00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(os::displays::uuid(2), kept);
  // An unknown display number gives an empty text.
  EXPECT_EQ(os::displays::uuid(9), "");
  EXPECT_EQ(os::displays::displayIDForUUID("5a1b2c3d-0000-4000-8000-00000000abcd"), 2u);
  auto screens = vt::test::stateJson()["screens"];
  EXPECT_EQ(screens[1]["uuid"], kept);
  EXPECT_EQ(screens[0]["uuid"], "00000000-0000-4000-8000-000000000001");

  // The same UUID now comes with number 7 instead of 2, as if the displays had been numbered anew.
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600]},
                                      {"displayID": 7, "bounds": [800, 0, 800, 600], "uuid": ")" + kept + R"("}]})");
  EXPECT_EQ(os::displays::displayIDForUUID(kept), 7u);
  EXPECT_EQ(os::displays::uuid(7), kept);
  // The UUID that would be derived from number 2 finds nothing, since no display has that number
  // any more. The answer 0 cannot be confused with a display, because 0 is refused as a displayID.
  EXPECT_EQ(os::displays::displayIDForUUID("00000000-0000-4000-8000-000000000002"), 0u);
}

// When the mode cannot be read there is no pixel size to report, so the width and height in points
// stand in for it. With the scale applied they would be 2560 x 1600.
TEST(Config, AnUnreadableModeFallsBackToThePointSize) {
  ASSERT_EQ(vtos_configure(R"({"screens": [{"displayID": 3, "bounds": [0, 0, 1280, 800], "scale": 2,
                                          "modeReadable": false}]})"),
            0);
  EXPECT_FALSE(os::displays::copyDisplayMode(3));
  EXPECT_EQ(os::displays::pixelsWide(3), 1280);
  EXPECT_EQ(os::displays::pixelsHigh(3), 800);
}

// A fault is documented as a comment line of vtos.h that begins with its
// quoted name; every one the desktop knows is there, and only those.
TEST(Faults, EveryFaultOfTheDesktopIsDocumentedInTheControlHeader) {
  std::ifstream header(VT_CONTROL_HEADER_PATH);
  ASSERT_TRUE(header) << VT_CONTROL_HEADER_PATH;
  // The expression wants a comment star, then a quoted name made of two words with a dot between
  // them, and captures the name without its quotes. The raw string has a delimiter of its own
  // because the pattern itself contains a closing bracket followed by a quote, which would
  // otherwise end it.
  const std::regex entry(R"re(^\s*\*\s+"([a-z]+\.[A-Za-z]+)")re");
  // Two sets are compared in both directions, so a fault added on one side alone is named in the
  // failure, whichever side it is.
  std::set<std::string> documented, known;
  for (std::string line; std::getline(header, line);)
    if (std::smatch m; std::regex_search(line, m, entry)) documented.insert(m[1]);
  for (auto name : headless::kFaultNames) known.emplace(name);
  for (const auto &name : known) EXPECT_TRUE(documented.count(name)) << name << " is not documented in vtos.h";
  for (const auto &name : documented) EXPECT_TRUE(known.count(name)) << name << " is documented but not a fault";
  // Being in the list is not enough: the call itself must accept each documented name. The zeros
  // are passed so that the walk through the names asks for no occurrence of a fault.
  for (const auto &name : documented) EXPECT_EQ(vtos_fault(name.c_str(), 0, 0), 0) << name;
}

// The known name is accepted with 1 and then with 0, so the -1 for the last one is due to its name
// and not to its numbers.
TEST(Faults, UnknownNamesAreRefused) {
  EXPECT_EQ(vtos_fault("content.fail", 1, 0), 0);
  EXPECT_EQ(vtos_fault("content.fail", 0, 0), 0);
  EXPECT_EQ(vtos_fault("no.such.fault", 1, 0), -1);
}

} // namespace
