// The registry of capturable displays and the screen exports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "VtNative.h"
#include "capture/DisplayCache.h"
#include "support/host.h"
#include "vtos.h"

namespace {

using vt::test::waitUntil;

using namespace std::chrono_literals;

// Checks the display registry through the exported screen calls, run against a desktop described
// in JSON. A typical test configures displays, lets the first lookup fill the empty registry, then
// reads the count and geometry back. Configuring again changes only what the framework would
// answer, so the registry shows it after vt_screen_refresh. Request and answer counters in the
// desktop's state tell whether the framework was asked and has replied. The ordering test needs no
// desktop and sorts hand-made entries directly.
struct Geometry {
  // No test expects -7 from a successful call, so a field still holding it was not written.
  double x = -7, y = -7, w = -7, h = -7, scale = -7;
  int32_t pw = -7, ph = -7;
  int32_t result = 99;
};

Geometry geometry(int32_t index) {
  Geometry g;
  g.result = vt_screen_geometry(index, &g.x, &g.y, &g.w, &g.h, &g.pw, &g.ph, &g.scale);
  return g;
}

std::string screen(int id, double x, double y, double w, double h, double scale = 1) {
  return "{\"displayID\": " + std::to_string(id) + ", \"bounds\": [" + std::to_string(x) + ", " + std::to_string(y) +
         ", " + std::to_string(w) + ", " + std::to_string(h) + "], \"scale\": " + std::to_string(scale) + "}";
}

// The separator goes before every element but the first, so an empty list still gives valid JSON.
std::string screens(const std::vector<std::string> &list) {
  std::string s = "{\"screens\": [";
  for (size_t i = 0; i < list.size(); ++i) s += (i ? ", " : "") + list[i];
  return s + "]}";
}

int64_t contentRequests() { return vt::test::stateJson()["contentRequests"].get<int64_t>(); }
// Counted apart from the requests, so a test can wait for an answer that comes after its caller
// gave up.
int64_t contentAnswers() { return vt::test::stateJson()["contentAnswers"].get<int64_t>(); }

// Only the id and the origin are set; the expected orders below follow from these alone.
vt::DisplayEntry entry(uint32_t id, double x, double y) {
  vt::DisplayEntry e;
  e.displayID = id;
  e.originX = x;
  e.originY = y;
  return e;
}

// Main means an origin of exactly (0, 0). The others go by x, then by y, and entries with equal
// origins stay in the order they came in.
TEST(MainFirstOrder, SortsMainThenLeftToRightThenTopToBottomKeepingTies) {
  struct Case {
    const char *name;
    std::vector<vt::DisplayEntry> in;
    std::vector<uint32_t> out;
  };
  const Case cases[] = {
      {"main_then_by_x", {entry(3, 1440, -300), entry(2, -1920, 0), entry(1, 0, 0)}, {1, 2, 3}},
      {"same_x_by_y", {entry(1, 0, 0), entry(2, 1440, 500), entry(3, 1440, -200)}, {1, 3, 2}},
      {"two_main_keep_order", {entry(7, 0, 0), entry(3, 0, 0), entry(5, -10, 0)}, {7, 3, 5}},
      {"mirrored_keep_order", {entry(4, 50, 50), entry(2, 50, 50), entry(1, 0, 0)}, {1, 4, 2}},
      {"no_main", {entry(2, 10, 0), entry(1, -10, 5)}, {1, 2}},
      {"main_needs_both_zero", {entry(1, 0, 10), entry(2, 10, 0), entry(3, 5, 5)}, {1, 3, 2}},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Enough ties that an unstable sort no longer keeps them by chance (short
  // ranges are sorted by insertion, which is stable).
  Case many{"twenty_tied_keep_order", {}, {}};
  // Odd ids sit at the origin and even ids at (50, 50), so two interleaved groups of ten ties must
  // come apart as 1, 3, ... 19, 2, 4, ... 20.
  for (uint32_t id = 1; id <= 20; ++id) many.in.push_back(id % 2 ? entry(id, 0, 0) : entry(id, 50, 50));
  for (uint32_t id = 1; id <= 20; id += 2) many.out.push_back(id);
  for (uint32_t id = 2; id <= 20; id += 2) many.out.push_back(id);
  all.push_back(many);
  for (const auto &c : all) {
    auto list = c.in;
    vt::sortMainFirst(list);
    std::vector<uint32_t> ids;
    for (const auto &e : list) ids.push_back(e.displayID);
    EXPECT_EQ(ids, c.out) << c.name;
  }
}

TEST(ScreenRegistry, ListsTheDisplaysMainFirstWithTheirGeometry) {
  // The framework lists C, B, A; the registry gives A, B, C.
  vt::test::configure(screens({screen(3, 1440, -300, 1920, 1080), screen(2, -1920, 0, 1920, 1200),
                               screen(1, 0, 0, 1440, 900, 2)}));
  ASSERT_EQ(vt_screen_count(), 3);
  auto a = geometry(0), b = geometry(1), c = geometry(2);
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(a.w, 1440);
  EXPECT_EQ(a.h, 900);
  // The pixel size is the point size times the configured scale: 1440 x 2 = 2880.
  EXPECT_EQ(a.pw, 2880);
  EXPECT_EQ(a.ph, 1800);
  EXPECT_EQ(a.scale, 2.0);
  EXPECT_EQ(b.x, -1920);
  EXPECT_EQ(b.pw, 1920);
  EXPECT_EQ(b.ph, 1200);
  EXPECT_EQ(c.x, 1440);
  EXPECT_EQ(c.y, -300);
  EXPECT_EQ(c.scale, 1.0);
}

TEST(ScreenRegistry, AnIndexOutsideTheListGivesEntryZero) {
  vt::test::configure(screens({screen(2, 1440, 0, 800, 600), screen(1, 0, 0, 1440, 900)}));
  // Index 2 is the first past the end. Sorting puts display 1 first although it was configured
  // second, so entry zero is the one 1440 wide.
  for (int32_t index : {-1, 2, 5, INT32_MIN, INT32_MAX}) {
    auto g = geometry(index);
    EXPECT_EQ(g.result, 0) << index;
    EXPECT_EQ(g.x, 0) << index;
    EXPECT_EQ(g.w, 1440) << index;
  }
}

TEST(ScreenRegistry, ScaleIsPixelWidthOverPointWidthOrOneForZeroWidth) {
  // A display unplugged after it was listed reads as zero wide.
  vt::test::configure(screens({screen(1, 0, 0, 100, 50, 2)}));
  // Set before the first lookup, because the list is read once and then kept.
  ASSERT_EQ(vtos_fault("content.detached", 1, 0), 0);
  EXPECT_EQ(geometry(0).pw, 200);
  EXPECT_EQ(geometry(0).scale, 2.0);
  // An index past the end would give entry zero, 100 wide. A width of 0 therefore shows that the
  // detached display is listed as the second entry.
  auto zero = geometry(1);
  EXPECT_EQ(zero.result, 0);
  EXPECT_EQ(zero.w, 0);
  EXPECT_EQ(zero.scale, 1.0);
}

TEST(ScreenRegistry, AnUnreadableModeKeepsThePixelSizeTheDisplayReports) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2,
                                       "modeReadable": false}]})");
  // The configured scale of 2 does not show here: 1440 pixels over 1440 points gives 1.
  auto g = geometry(0);
  EXPECT_EQ(g.pw, 1440);
  EXPECT_EQ(g.ph, 900);
  EXPECT_EQ(g.scale, 1.0);
}

TEST(ScreenRegistry, TheListIsKeptUntilAnExplicitRefresh) {
  vt::test::configure(screens({screen(1, 0, 0, 1440, 900)}));
  ASSERT_EQ(vt_screen_count(), 1);
  vt::test::configure(screens({screen(1, 0, 0, 1440, 900), screen(2, 1440, 0, 800, 600)}));
  auto before = contentRequests();
  EXPECT_EQ(vt_screen_count(), 1);
  EXPECT_EQ(contentRequests(), before) << "a filled registry asks the framework again";
  vt_screen_refresh();
  EXPECT_EQ(vt_screen_count(), 2);
}

TEST(ScreenRegistry, ARefreshThatLearnsNothingKeepsTheOldList) {
  vt::test::configure(screens({screen(1, 0, 0, 1440, 900), screen(2, 1440, 0, 800, 600)}));
  ASSERT_EQ(vt_screen_count(), 2);
  // One display fewer than the registry holds, so a refresh that wrongly took the new list would
  // show as a count of 1.
  vt::test::configure(screens({screen(1, 0, 0, 1440, 900)}));
  struct Failure {
    const char *name;
    std::function<void(bool)> set;
  };
  const Failure failures[] = {
      {"request fails", [](bool on) { vtos_fault("content.fail", on, 0); }},
      {"no displays", [](bool on) { vtos_fault("content.empty", on, 0); }},
      {"no permission",
       [](bool on) {
         vt::test::configure(on ? R"({"permissions": {"screenRecording": false}})"
                                : R"({"permissions": {"screenRecording": true}})");
       }},
  };
  for (const auto &f : failures) {
    f.set(true);
    vt_screen_refresh();
    EXPECT_EQ(vt_screen_count(), 2) << f.name;
    // With a list cut to one entry, index 1 would fall back to entry zero and give x = 0.
    EXPECT_EQ(geometry(1).x, 1440) << f.name;
    f.set(false);
  }
}

TEST(ScreenRegistry, WithNoDisplayEverFoundEveryCallRefreshesAndFindsNothing) {
  vt::test::configure(R"({"permissions": {"screenRecording": false}})");
  auto before = contentRequests();
  EXPECT_EQ(vt_screen_count(), 0);
  EXPECT_EQ(vt_screen_count(), 0);
  // An empty result does not count as filled, so each of the two calls asked again.
  EXPECT_EQ(contentRequests(), before + 2);
  auto g = geometry(0);
  // With an empty list there is no entry zero to fall back to, so the call fails.
  EXPECT_EQ(g.result, -1);
  EXPECT_EQ(contentRequests(), before + 3);
  // Nothing written.
  EXPECT_EQ(g.x, -7);
  EXPECT_EQ(g.y, -7);
  EXPECT_EQ(g.w, -7);
  EXPECT_EQ(g.h, -7);
  EXPECT_EQ(g.pw, -7);
  EXPECT_EQ(g.ph, -7);
  EXPECT_EQ(g.scale, -7);
}

TEST(ScreenRegistry, ARequestThatNeverAnswersEndsTheWaitAfterFiveSeconds) {
  vtos_fault("content.silent", 1, 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(vt_screen_count(), 0);
  auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound leaves 100 ms for timer slack, the upper one about 3 s for a loaded machine.
  EXPECT_GE(waited, 4900ms);
  EXPECT_LT(waited, 8s);
}

TEST(ScreenRegistry, AnAnswerAfterTheDeadlineChangesNothing) {
  vt::test::configure(screens({screen(1, 0, 0, 1440, 900)}));
  ASSERT_EQ(vt_screen_count(), 1);
  vt::test::configure(screens({screen(1, 0, 0, 1440, 900), screen(2, 1440, 0, 800, 600)}));
  // 5.6 s falls after the five-second wait of the refresh but well within the ten seconds allowed
  // for the answer below.
  vtos_fault("content.late", 1, 5.6);
  // Read before the refresh, so that the late answer is sure to raise the count above it.
  auto answered = contentAnswers();
  vt_screen_refresh(); // gives up after 5 s
  EXPECT_EQ(vt_screen_count(), 1);
  ASSERT_TRUE(waitUntil([&] { return contentAnswers() > answered; }, 10)) << "the late answer never came";
  EXPECT_EQ(vt_screen_count(), 1);
  // Index 1 is still past the end and gives entry zero, 1440 wide. Had the late answer been
  // stored, it would be the second display, 800 wide.
  EXPECT_EQ(geometry(1).w, 1440);
}

TEST(ScreenRegistry, ConcurrentRefreshesAndLookupsAgree) {
  vt::test::configure(screens({screen(1, 0, 0, 1440, 900), screen(2, 1440, 0, 800, 600)}));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      while (!stop) {
        // A refresh may run between these two calls. Both must still agree, since every refresh
        // finds the same two displays.
        int32_t n = vt_screen_count();
        auto g = geometry(1);
        if (n != 2 || g.result != 0 || g.x != 1440) bad++;
      }
    });
  for (int i = 0; i < 20; ++i) vt_screen_refresh();
  // The readers loop until this is set, so it must come before the joins.
  stop = true;
  for (auto &t : threads) t.join();
  EXPECT_EQ(bad, 0);
}

} // namespace
