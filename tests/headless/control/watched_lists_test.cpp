// The lists the desktop keeps for watching hold the last 1,000 entries, with
// a running total, however long the session.
#include <gtest/gtest.h>

#include <string>

#include "os/log.h"
#include "os/workspace.h"
#include "support/host.h"
#include "vtos.h"

namespace {

// Each test pushes more entries than a list may hold, through the log, the pointer or the
// workspace, and then reads the desktop's state back as JSON. The list must stop at 1,000 entries
// with the oldest dropped, while its separate total goes on counting. The totals are compared
// exactly, so entries left over from earlier work would make a test fail.
TEST(WatchedLists, TheSystemLogKeepsItsLastThousandLinesAndCountsAll) {
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2500; ++i) os::log::write("line " + std::to_string(i));
  testing::internal::GetCapturedStderr();
  auto state = vt::test::stateJson();
  ASSERT_EQ(state["log"].size(), 1000u);
  EXPECT_EQ(state["log"].front(), "line 1500");
  EXPECT_EQ(state["log"].back(), "line 2499");
  EXPECT_EQ(state["logTotal"], 2500);
}

TEST(WatchedLists, DeliveredEventsKeepTheLastThousandAndCountAll) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 1}]})");
  vt::test::runHost([] {
    // Moves to distinct points, so that each is one delivered event.
    for (int i = 0; i < 2500; ++i) vtos_mouse(1 + i % 1000, 1 + i / 1000, 0, 0);
  });
  auto state = vt::test::stateJson();
  auto delivered = state["delivered"];
  ASSERT_EQ(delivered.size(), 1000u);
  EXPECT_EQ(state["deliveredTotal"], 2500);
  // Event 1500 is the oldest one kept, at (501, 2), and event 2499 is the newest, at (500, 3).
  EXPECT_EQ(delivered.front()["location"], (nlohmann::json{1 + 1500 % 1000, 1 + 1500 / 1000}));
  EXPECT_EQ(delivered.back()["location"], (nlohmann::json{1 + 2499 % 1000, 1 + 2499 / 1000}));
}

TEST(WatchedLists, OpenedURLsKeepTheLastThousandAndCountAll) {
  auto workspace = os::Workspace::sharedWorkspace();
  for (int i = 0; i < 1200; ++i) workspace->openURL(*os::URL::withString("https://example.org/" + std::to_string(i)));
  auto state = vt::test::stateJson();
  ASSERT_EQ(state["openedURLs"].size(), 1000u);
  // Of 1,200 addresses the first 200, numbered 0 to 199, have been dropped.
  EXPECT_EQ(state["openedURLs"].front(), "https://example.org/200");
  EXPECT_EQ(state["openedURLsTotal"], 1200);
}

} // namespace
