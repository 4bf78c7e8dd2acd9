// The permission exports answer from the desktop's state at every call; only
// the screen-recording request and the accessibility prompt show a prompt.
#include <gtest/gtest.h>

#include "VtNative.h"
#include "native/input/delivered.h"

namespace {

using nlohmann::json;

// Sets the desktop's two permissions and checks that the exports follow them at once. The first
// test walks through combinations of both permissions and the lock, and the second counts the
// prompts that queries and requests leave behind.
void permissions(bool screenRecording, bool accessibility) {
  vt::test::configure(json{{"permissions", {{"screenRecording", screenRecording}, {"accessibility", accessibility}}}}.dump());
}

TEST(Permissions, AnswerTheDesktopsStateAtEveryCallWithTheLockOnOrOff) {
  vt::test::runHost([] {
    // The second and third rows differ in one permission each, which exposes an export that reads
    // the wrong one.
    const struct {
      bool screenRecording, accessibility, lock;
    } states[] = {{true, true, false}, {false, true, true}, {true, false, true}, {false, false, false},
                  {true, true, true}};
    for (const auto &s : states) {
      permissions(s.screenRecording, s.accessibility);
      vt_input_lock(s.lock);
      // Lets the lock's work finish on the main thread, so the answers are taken in the state the
      // row names.
      vt::test::onMain([] {});
      SCOPED_TRACE((json{s.screenRecording, s.accessibility, s.lock}.dump()));
      EXPECT_EQ(vt_screen_recording_ok(), s.screenRecording ? 1 : 0);
      EXPECT_EQ(vt_accessibility_ok(), s.accessibility ? 1 : 0);
      // Follows the permission alone, whether or not the lock is on.
      EXPECT_EQ(vt_input_lock_available(), s.accessibility ? 1 : 0);
      EXPECT_EQ(vt_screen_recording_request(), s.screenRecording ? 1 : 0);
    }
  });
}

TEST(Permissions, OnlyTheRequestAndThePromptShowAPrompt) {
  permissions(false, false);
  EXPECT_EQ(vt_screen_recording_ok(), 0);
  EXPECT_EQ(vt_accessibility_ok(), 0);
  EXPECT_EQ(vt_input_lock_available(), 0);
  EXPECT_EQ(vt::test::stateJson()["prompts"], json::array());
  EXPECT_EQ(vt_screen_recording_request(), 0);
  vt_accessibility_prompt();
  vt_accessibility_prompt();
  EXPECT_EQ(vt_accessibility_ok(), 0) << "a prompt does not grant";
  permissions(true, true);
  EXPECT_EQ(vt_screen_recording_request(), 1);
  EXPECT_EQ(vt_screen_recording_ok(), 1);
  EXPECT_EQ(vt_accessibility_ok(), 1);
  auto state = vt::test::stateJson();
  // Four entries in call order: the refused request, two accessibility prompts, and the request
  // made after the grant, which is recorded too.
  EXPECT_EQ(state["prompts"], (json{"screenRecording", "accessibility", "accessibility", "screenRecording"}));
  EXPECT_EQ(state["promptsTotal"], 4);
}

} // namespace
