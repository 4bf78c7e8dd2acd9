// The desktop's configuration: the file at start-up and vtos_configure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "os/displays.h"
#include "vtos.h"

namespace {

// Checks the two ways the desktop takes its configuration, a file named by VT_HEADLESS_CONFIG and
// JSON text given to vtos_configure, by reading the result back through os::displays. The tests
// that depend on the variable set or clear it before their first display query. The file tests get
// their path from tempFile, whose fclose flushes the text and closes the descriptor before the
// path is returned; the caller removes the file.
std::string tempFile(const std::string &text) {
  char name[] = "/tmp/vtos-config-XXXXXX";
  int fd = mkstemp(name);
  std::FILE *f = fdopen(fd, "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
  return name;
}

TEST(Config, WithoutAFileThereIsOneDefaultScreen) {
  unsetenv("VT_HEADLESS_CONFIG");
  auto ids = os::displays::activeDisplays();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(os::displays::bounds(1), os::gfx::Rect(0, 0, 1440, 900));
  auto mode = os::displays::copyDisplayMode(1);
  ASSERT_TRUE(mode);
  // Twice the 1440 x 900 points of the bounds, so the default screen has a scale of 2.
  EXPECT_EQ(mode->pixelWidth, 2880);
  EXPECT_EQ(mode->pixelHeight, 1800);
}

TEST(Config, TheFileNamedByTheEnvironmentIsReadAndUnknownMembersIgnored) {
  // ID 7 differs from the default screen's 1, so finding it proves that the file was read.
  auto path = tempFile(R"({"screens": [{"displayID": 7, "bounds": [0, 0, 1001, 500], "scale": 1.5,
                           "colour": "ignored"}], "future": {"x": 1}})");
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

TEST(Config, AnUnreadableFileIsReportedAndTheDefaultUsed) {
  auto path = tempFile("{not json");
  setenv("VT_HEADLESS_CONFIG", path.c_str(), 1);
  // Capturing has to start before the query, since the report is expected on stderr during that
  // call.
  testing::internal::CaptureStderr();
  auto ids = os::displays::activeDisplays();
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(path), std::string::npos) << err;
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0], 1u);
  std::remove(path.c_str());
}

TEST(Config, ScreensAttachAndDetachAsConfigured) {
  unsetenv("VT_HEADLESS_CONFIG");
  ASSERT_EQ(vtos_configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 1},
                                          {"displayID": 2, "bounds": [800, 0, 800, 600], "scale": 1}]})"),
            0);
  EXPECT_EQ(os::displays::activeDisplays().size(), 2u);
  EXPECT_EQ(os::displays::bounds(2), os::gfx::Rect(800, 0, 800, 600));
  // A new list replaces the old one: screen 2 stays with new bounds, and screen 1, no longer
  // named, is detached and has empty bounds.
  ASSERT_EQ(vtos_configure(R"({"screens": [{"displayID": 2, "bounds": [0, 0, 640, 480], "scale": 2}]})"), 0);
  auto ids = os::displays::activeDisplays();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0], 2u);
  EXPECT_TRUE(os::displays::bounds(1).isEmpty());
}

TEST(Config, TextThatIsNotAConfigurationIsRefusedAndChangesNothing) {
  unsetenv("VT_HEADLESS_CONFIG");
  for (const char *bad : {"", "[]", "{\"screens\": 3}", "{\"screens\": [{\"bounds\": [1, 2]}]}",
                          "{\"permissions\": {\"screenRecording\": \"yes\"}}", "{\"screens\": [{\"scale\": 0}]}"})
    EXPECT_EQ(vtos_configure(bad), -1) << bad;
  EXPECT_EQ(os::displays::activeDisplays().size(), 1u);
}

TEST(Config, AnUnreadableModeFallsBackToThePointSize) {
  ASSERT_EQ(vtos_configure(R"({"screens": [{"displayID": 3, "bounds": [0, 0, 1280, 800], "scale": 2,
                                          "modeReadable": false}]})"),
            0);
  // With a readable mode, scale 2 would give 2560 x 1600 pixels; without one the sizes are the
  // 1280 x 800 points.
  EXPECT_FALSE(os::displays::copyDisplayMode(3));
  EXPECT_EQ(os::displays::pixelsWide(3), 1280);
  EXPECT_EQ(os::displays::pixelsHigh(3), 800);
}

TEST(Faults, UnknownNamesAreRefused) {
  EXPECT_EQ(vtos_fault("content.fail", 1, 0), 0);
  // Switching the fault off again keeps it from reaching later tests in the same process.
  EXPECT_EQ(vtos_fault("content.fail", 0, 0), 0);
  EXPECT_EQ(vtos_fault("no.such.fault", 1, 0), -1);
}

} // namespace
