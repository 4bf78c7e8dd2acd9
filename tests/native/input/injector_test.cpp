// The injector's event sequences as the desktop delivers them, with the input
// lock off and on: every injected event reaches the desktop unchanged and
// carries the library's tag.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "VtNative.h"
#include "input/Injector.h"
#include "input/InputLock.h"
#include "native/input/delivered.h"

namespace {

using nlohmann::json;

// Runs a table of injected mouse and key calls and compares what the desktop delivers with a list
// written out by hand. Small helpers build the expected json, and each table entry pairs it with a
// lambda holding the calls. The parameterized test runs that lambda on the host, waits for the
// events to settle and matches the two lists entry by entry. Both must be equally long, so an
// extra event fails as surely as a missing one, while fields an expected entry leaves out are not
// compared.
constexpr uint64_t kShift = 1 << 17, kCommand = 1 << 20;

struct Sequence {
  const char *name;
  std::function<void()> calls;
  json expected;        // the delivered entries, in order
  // SIZE_MAX keeps the whole list in order, since no index reaches it.
  size_t anyOrderFrom;  // entries from here on may come in any order
};

json moved(double x, double y) { return {{"type", "mouseMoved"}, {"location", {x, y}}, {"clickState", 0}}; }
// Presses and releases carry click state 1; drags, and the releases a reset makes, pass 0.
json button(const char *type, double x, double y, int b, int clickState = 1) {
  return {{"type", type}, {"location", {x, y}}, {"button", b}, {"clickState", clickState}};
}
json scroll(int lines) { return {{"type", "scrollWheel"}, {"unit", "line"}, {"lines", lines}}; }
json key(const char *type, int code, uint64_t flags) { return {{"type", type}, {"keyCode", code}, {"flags", flags}}; }

// Press at (10, 20), drag to (30, 40), release there.
json pressDragRelease() {
  // The drag comes twice because a mouse call moves the pointer before anything else: the plain
  // move gives one, and the release gives another ahead of its up.
  return json{moved(10, 20), button("leftMouseDown", 10, 20, 1), button("leftMouseDragged", 30, 40, 1, 0),
              button("leftMouseDragged", 30, 40, 1, 0), button("leftMouseUp", 30, 40, 1)};
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Mouse calls take x, y, button, down and wheel. One call delivers the move, then a scroll if the
// wheel is not 0, then the button: (5, 6, 1, 1, 120) gives moved, scroll(1), leftMouseDown.
const Sequence kSequences[] = {
    {"FirstCallMovesFirst", [] { vt_input_mouse(5, 6, 1, 1, 120); },
     json{moved(5, 6), scroll(1), button("leftMouseDown", 5, 6, 1)}, SIZE_MAX},
    {"PressDragRelease",
     [] {
       vt_input_mouse(10, 20, 1, 1, 0);
       vt_input_mouse(30, 40, 0, 0, 0);
       vt_input_mouse(30, 40, 1, 0, 0);
     },
     pressDragRelease(), SIZE_MAX},
    {"ButtonSevenActsAsLeft",
     [] {
       vt_input_mouse(10, 20, 7, 1, 0);
       vt_input_mouse(30, 40, 0, 0, 0);
       vt_input_mouse(30, 40, 7, 0, 0);
     },
     pressDragRelease(), SIZE_MAX},
    {"RightAndMiddleButtons",
     [] {
       vt_input_mouse(10, 20, 2, 1, 0);
       // Releasing at a new place drags there first. The press of button 3 then starts with a
       // plain move, since nothing is held any more.
       vt_input_mouse(30, 40, 2, 0, 0);
       vt_input_mouse(30, 40, 3, 1, 0);
       vt_input_mouse(50, 60, 3, 0, 0);
     },
     json{moved(10, 20), button("rightMouseDown", 10, 20, 2), button("rightMouseDragged", 30, 40, 2, 0),
          button("rightMouseUp", 30, 40, 2), moved(30, 40), button("otherMouseDown", 30, 40, 3),
          button("otherMouseDragged", 50, 60, 3, 0), button("otherMouseUp", 50, 60, 3)},
     SIZE_MAX},
    {"ReleasingAButtonNotHeld",
     [] {
       vt_input_mouse(10, 20, 1, 0, 0);
       vt_input_mouse(30, 40, 0, 0, 0);
     },
     json{moved(10, 20), button("leftMouseUp", 10, 20, 1), moved(30, 40)}, SIZE_MAX},
    {"PressingAButtonAlreadyHeld",
     [] {
       vt_input_mouse(10, 20, 1, 1, 0);
       vt_input_mouse(10, 20, 1, 1, 0);
       vt_input_mouse(10, 20, 1, 0, 0);
       // A plain move, not a drag: one release ends both presses, so presses are not counted.
       vt_input_mouse(30, 40, 0, 0, 0);
     },
     json{moved(10, 20), button("leftMouseDown", 10, 20, 1), button("leftMouseDragged", 10, 20, 1, 0),
          button("leftMouseDown", 10, 20, 1), button("leftMouseDragged", 10, 20, 1, 0),
          button("leftMouseUp", 10, 20, 1), moved(30, 40)},
     SIZE_MAX},
    {"WheelLinesTruncateTowardZero",
     [] {
       // 120 wheel units make a line: 250 gives 2, and -119 gives 0 where rounding down would give
       // -1. A nonzero wheel delivers a scroll even when it comes to 0 lines.
       for (int wheel : {119, -119, 120, 250, -240, -360}) vt_input_mouse(70, 80, 0, 0, wheel);
     },
     json{moved(70, 80), scroll(0), moved(70, 80), scroll(0), moved(70, 80), scroll(1), moved(70, 80), scroll(2),
          moved(70, 80), scroll(-2), moved(70, 80), scroll(-3)},
     SIZE_MAX},
    {"ScrollActsAtThePointer", [] { vt_input_mouse(300, 200, 0, 0, -240); },
     json{moved(300, 200), {{"type", "scrollWheel"}, {"lines", -2}, {"location", {300, 200}}}}, SIZE_MAX},
    {"ResetWithNothingHeldPostsNothing",
     [] {
       vt_input_mouse(10, 20, 0, 0, 0);
       vt_input_reset();
     },
     json{moved(10, 20)}, SIZE_MAX},
    {"ResetReleasesEveryHeldButtonOnceAtTheLastPosition",
     [] {
       vt_input_mouse(10, 20, 1, 1, 0);
       vt_input_mouse(15, 25, 2, 1, 0);
       // With left and right both held, either drag type is accepted for this move.
       vt_input_mouse(30, 40, 0, 0, 0);
       vt_input_reset();
       // The second reset must add nothing, or the count would exceed the eight expected entries.
       vt_input_reset();
       vt_input_mouse(50, 60, 0, 0, 0);
     },
     json{moved(10, 20), button("leftMouseDown", 10, 20, 1), button("leftMouseDragged", 15, 25, 1, 0),
          button("rightMouseDown", 15, 25, 2),
          {{"type", {"leftMouseDragged", "rightMouseDragged"}}, {"location", {30, 40}}},
          button("leftMouseUp", 30, 40, 1, 0), button("rightMouseUp", 30, 40, 2, 0), moved(50, 60)},
     5},
    {"KeysWithTheirFlagsReplacedWhole",
     [] {
       vt_input_key(0, 1, 0);
       vt_input_key(0, 0, 0);
       vt_input_key(56, 1, kShift);
       vt_input_key(0, 1, kShift | kCommand);
       vt_input_key(56, 0, 0);
     },
     json{key("keyDown", 0, 0), key("keyUp", 0, 0), key("flagsChanged", 56, kShift), key("keyDown", 0, kShift | kCommand),
          key("flagsChanged", 56, 0)},
     SIZE_MAX},
    // The source's state holds the shift just sent; flags 0 still mean none.
    {"KeyFlagsReplaceTheHeldModifiers",
     [] {
       vt_input_key(56, 1, kShift);
       vt_input_key(0, 1, 0);
       vt_input_key(0, 0, kCommand);
       vt_input_key(56, 0, 0);
     },
     json{key("flagsChanged", 56, kShift), key("keyDown", 0, 0), key("keyUp", 0, kCommand), key("flagsChanged", 56, 0)},
     SIZE_MAX},
    {"KeyCodesOutsideSixteenBitsAreIgnored",
     [] {
       // Cut to 16 bits, 65536 would turn into key 0 and -1 into 65535; both must be dropped
       // instead, leaving the one entry for 65535, the highest valid code.
       vt_input_key(65536, 1, 0);
       vt_input_key(-1, 1, 0);
       vt_input_key(65535, 1, 0);
     },
     json{key("keyDown", 65535, 0)}, SIZE_MAX},
    {"NonFiniteCoordinatesPostNothing",
     [] {
       // The whole call is dropped, wheel and button included: the later move is no drag and the
       // reset has nothing to release.
       vt_input_mouse(kNaN, 5, 1, 1, 120);
       vt_input_mouse(5, kInf, 1, 1, 120);
       vt_input_mouse(-kInf, 5, 2, 1, 0);
       vt_input_mouse(30, 40, 0, 0, 0);
       vt_input_reset();
     },
     json{moved(30, 40)}, SIZE_MAX},
};

struct Case {
  const Sequence *sequence;
  bool locked;
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.sequence->name << (c.locked ? " locked" : ""); }

class InjectedSequence : public ::testing::TestWithParam<Case> {};

TEST_P(InjectedSequence, ReachesTheDesktopInOrderWithTheTag) {
  const auto c = GetParam();
  vt::test::oneScreen();
  vt::test::runHost([c] {
    if (c.locked) {
      vt_input_lock(1);
      vt::test::onMain([] { ASSERT_TRUE(vt::InputLock::shared().tap) << "the lock is on"; });
    }
    c.sequence->calls();
    auto delivered = vt::test::settledDelivered();
    const auto &expected = c.sequence->expected;
    ASSERT_EQ(delivered.size(), expected.size()) << delivered.dump(1);
    // Marks delivered entries already paired, so that one entry cannot satisfy two expected ones.
    std::vector<bool> taken(delivered.size(), false);
    for (size_t i = 0; i < expected.size(); ++i) {
      if (i < c.sequence->anyOrderFrom) {
        EXPECT_TRUE(vt::test::matches(delivered[i], expected[i])) << "entry " << i;
        continue;
      }
      bool found = false;
      for (size_t j = c.sequence->anyOrderFrom; j < delivered.size() && !found; ++j)
        if (!taken[j] && vt::test::matches(delivered[j], expected[i])) taken[j] = found = true;
      EXPECT_TRUE(found) << expected[i].dump() << " not among the last entries of " << delivered.dump();
    }
    for (const auto &entry : delivered) {
      EXPECT_EQ(entry["userData"], vt::injectedEventTag) << entry.dump();
      EXPECT_EQ(entry["sourceStateID"], 0) << "made from the combined session state: " << entry.dump();
    }
  });
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  // The reference matters: &s must point into the static table, not at a copy that ends with the
  // iteration.
  for (const auto &s : kSequences)
    for (bool locked : {false, true}) cases.push_back({&s, locked});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Injector, InjectedSequence, ::testing::ValuesIn(allCases()), [](const auto &info) {
  return std::string(info.param.sequence->name) + (info.param.locked ? "_Locked" : "_Unlocked");
});

} // namespace

namespace {

int64_t loggedWith(const std::string &part) {
  int64_t n = 0;
  auto state = vt::test::stateJson();
  for (const auto &line : state["log"])
    if (line.get<std::string>().find(part) != std::string::npos) ++n;
  return n;
}

// Without post-event access the system would drop the posts silently: the
// injector posts nothing, takes no button as pressed and says so once.
TEST(InjectorAccess, WithoutPostEventAccessNothingIsPostedAndNoButtonHeld) {
  vt::test::oneScreen();
  vt::test::runHost([] {
    EXPECT_EQ(vt_input_inject_ok(), 1);
    vt::test::configure(R"({"permissions": {"postEvents": false}})");
    EXPECT_EQ(vt_input_inject_ok(), 0);
    vt_input_mouse(10, 20, 1, 1, 120);
    vt_input_key(0, 1, 0);
    vt_input_key(0, 0, 0);
    EXPECT_EQ(vt_input_inject_ok(), 0);
    EXPECT_EQ(vt::test::stateJson()["droppedPosts"], 0) << "the library posted without access";
    EXPECT_EQ(loggedWith("vt_input: no post-event access"), 1) << vt::test::stateJson()["log"].dump();

    vt::test::configure(R"({"permissions": {"postEvents": true}})");
    EXPECT_EQ(vt_input_inject_ok(), 1);
    EXPECT_EQ(loggedWith("vt_input: post-event access granted"), 1);
    vt_input_reset(); // no button went down, so nothing is released
    vt_input_mouse(30, 40, 0, 0, 0);
    auto delivered = vt::test::settledDelivered();
    ASSERT_EQ(delivered.size(), 1u) << delivered.dump();
    EXPECT_TRUE(vt::test::matches(delivered[0], moved(30, 40))) << "a move, not a drag of a button never pressed";
  });
}

} // namespace
