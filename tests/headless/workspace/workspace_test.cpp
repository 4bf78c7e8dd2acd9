// The workspace's desktop pictures: read, set, refused, shown and kept.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "composition/compositor.h"
#include "drawing/pngfile.h"
#include "os/files.h"
#include "os/gfx.h"
#include "os/screen.h"
#include "os/workspace.h"
#include "support/desk.h"
#include "support/host.h"

namespace {

namespace fs = std::filesystem;
using os::URL;
using vt::test::near;

// Sets desktop pictures through the workspace and checks them in up to three places: the URL the
// workspace returns, the state the desktop reports, and the colour of pixels in a screenshot. The
// fixture gives each test a directory of its own for flat pictures, broken files, configuration
// and state. A test first configures the screens or points the environment at files, and only then
// asks for screens or state. Two tests also read the state file back, which is keyed by display
// ID, not by the screen's index.
class Pictures : public testing::Test {
protected:
  void SetUp() override {
    // The process ID keeps tests that run side by side in their own processes out of each other's
    // files.
    dir = fs::temp_directory_path() / ("vt-pictures-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A flat picture of one colour.
  std::string picture(const std::string &name, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels(16 * 16 * 4);
    // Blue comes first in memory, then green, red and alpha; a row is 16 * 4 = 64 bytes, the
    // stride passed to writePNG.
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = b, pixels[i + 1] = g, pixels[i + 2] = r, pixels[i + 3] = 255;
    auto path = (dir / name).string();
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(headless::writePNG(path, 16, 16, 64, pixels.data()));
    return path;
  }
  std::string textFile(const std::string &name) {
    auto path = (dir / name).string();
    // The unnamed stream is closed at the end of the statement, so the text is written out before
    // the path is used.
    std::ofstream(path) << "not a picture";
    return path;
  }
  static nlohmann::json pictureState(size_t screen) { return vt::test::stateJson()["desktopPictures"][screen]; }

  fs::path dir;
};

TEST_F(Pictures, AScreenWithoutPictureHasNoURLAndAConfiguredOneIsAFileURL) {
  // The space and the umlaut have to be escaped in the URL and come back unchanged from path().
  auto red = picture("rot und grün.png", 255, 0, 0);
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 1},
                          {"displayID": 2, "bounds": [800, 0, 800, 600], "scale": 1,
                           "desktopPicture": ")" + red + R"("}]})");
  auto screens = os::Screen::screens();
  auto workspace = os::Workspace::sharedWorkspace();
  EXPECT_FALSE(workspace->desktopImageURL(*screens[0]));
  auto url = workspace->desktopImageURL(*screens[1]);
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->isFileURL());
  EXPECT_EQ(url->path(), red);
  EXPECT_TRUE(pictureState(0)["picture"].is_null());
  EXPECT_EQ(pictureState(1)["picture"], red);
}

TEST_F(Pictures, ASetPictureIsReportedListedWithItsOptionsAndShown) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 1},
                          {"displayID": 2, "bounds": [800, 0, 800, 600], "scale": 1}]})");
  auto blue = picture("blau.png", 0, 0, 255);
  auto screens = os::Screen::screens();
  auto workspace = os::Workspace::sharedWorkspace();
  // Whoever watches the views (capture streams) learns of the change.
  std::atomic<int> told{0};
  auto token = headless::Compositor::shared().addObserver([&] { ++told; });
  std::string error = "untouched";
  ASSERT_TRUE(workspace->setDesktopImageURL(URL::fileURLWithPath(blue), *screens[1], {{"scaling", "fill"}}, &error));
  EXPECT_EQ(error, "untouched");
  EXPECT_GT(told.load(), 0);
  headless::Compositor::shared().removeObserver(token);
  EXPECT_EQ(workspace->desktopImageURL(*screens[1])->path(), blue);
  EXPECT_FALSE(workspace->desktopImageURL(*screens[0]));
  EXPECT_EQ(pictureState(1)["picture"], blue);
  EXPECT_EQ(pictureState(1)["options"], (nlohmann::json{{"scaling", "fill"}}));
  // Both views of the second screen show it; the first keeps its colour.
  for (int view : {0, 1}) EXPECT_TRUE(near(vt::test::screenShot(1, view).at(1200, 300), {0, 0, 255, 255}));
  // (400, 300) is the centre of the first screen, as (1200, 300) is of the second, which starts at
  // x 800.
  EXPECT_FALSE(near(vt::test::screenShot(0, 0).at(400, 300), {0, 0, 255, 255}));
}

// The options change how the picture is drawn: at the corner of the screen
// (global 805, 5) and at its centre.
TEST_F(Pictures, TheOptionsSayHowThePictureIsDrawn) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 1},
                          {"displayID": 2, "bounds": [800, 0, 800, 600], "scale": 1}]})");
  auto blue = picture("blau.png", 0, 0, 255);
  const vt::test::Rgba kBlue{0, 0, 255, 255}, kDesktop{58, 90, 140, 255}, kRed{255, 0, 0, 255};
  struct Case {
    const char *name;
    os::Workspace::DesktopImageOptions options;
    vt::test::Rgba corner;
  };
  // The picture is 16 by 16, the screen 800 by 600. Filling scales by 800 / 16 = 50 to 800 by 800,
  // and what stands over is cut. Fitting scales by 600 / 16 = 37.5 to 600 by 600, which leaves 100
  // points at each side, where the corner pixel lies. At its own size it covers just 16 points
  // around the centre, so the corner shows the desktop.
  const Case cases[] = {
      {"none given: fills", {}, kBlue},
      {"stretched", {{"scaling", "axesIndependently"}}, kBlue},
      {"its own size", {{"scaling", "none"}}, kDesktop},
      {"never enlarged", {{"scaling", "proportionallyDown"}}, kDesktop},
      {"fits inside, in the fill colour", {{"allowClipping", "false"}, {"fillColor", "1 0 0"}}, kRed},
  };
  auto screen = os::Screen::screens()[1];
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(os::Workspace::sharedWorkspace()->setDesktopImageURL(URL::fileURLWithPath(blue), *screen, c.options));
    auto shot = vt::test::screenShot(1, 0);
    EXPECT_TRUE(near(shot.at(805, 5), c.corner));
    EXPECT_TRUE(near(shot.at(1200, 300), kBlue));
  }
}

TEST_F(Pictures, AMissingOrUnreadablePictureIsRefusedAndTheOldOneStays) {
  auto red = picture("rot.png", 255, 0, 0);
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 1,
                           "desktopPicture": ")" + red + R"("}]})");
  auto screen = os::Screen::screens()[0];
  auto workspace = os::Workspace::sharedWorkspace();
  // In turn: no such file, a file that is no picture, a directory, and a URL that is no file URL.
  for (const URL &url : {URL::fileURLWithPath((dir / "fehlt.png").string()), URL::fileURLWithPath(textFile("a.png")),
                         URL::fileURLWithPath(dir.string()), *URL::withString("https://example.com/a.png")}) {
    std::string error;
    EXPECT_FALSE(workspace->setDesktopImageURL(url, *screen, {}, &error)) << url.absoluteString();
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(workspace->desktopImageURL(*screen)->path(), red);
  }
  EXPECT_TRUE(near(vt::test::screenShot(0, 0).at(400, 300), {255, 0, 0, 255}));
}

TEST_F(Pictures, ADetachedScreenTakesNoPicture) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 1},
                          {"displayID": 2, "bounds": [800, 0, 800, 600], "scale": 1}]})");
  // Held from before the screen goes away, since the next configuration has only the first one.
  auto second = os::Screen::screens()[1];
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 1}]})");
  EXPECT_FALSE(os::Workspace::sharedWorkspace()->setDesktopImageURL(URL::fileURLWithPath(picture("p.png", 1, 2, 3)),
                                                                    *second, {}));
  EXPECT_FALSE(os::Workspace::sharedWorkspace()->desktopImageURL(*second));
}

// The desktop keeps pictures in the state file; a new process (each test
// runs in one) starts with them over the configured ones.
TEST_F(Pictures, KeptPicturesOutliveTheProcess) {
  auto state = (dir / "state.json").string();
  auto green = picture("grün.png", 0, 255, 0);
  auto red = picture("rot.png", 255, 0, 0);
  // Keys are display IDs as strings. No screen has ID 9, and its entry must still survive the next
  // write.
  std::ofstream(state) << nlohmann::json{{"desktopPictures", {{"2", green}, {"9", red}}}}.dump();
  auto config = (dir / "config.json").string();
  std::ofstream(config) << R"({"screens": [{"displayID": 1, "bounds": [0, 0, 800, 600], "scale": 1,
                                "desktopPicture": ")" + red + R"("},
                               {"displayID": 2, "bounds": [800, 0, 800, 600], "scale": 1,
                                "desktopPicture": ")" + red + R"("}]})";
  // Both have to be set before the first call that asks for the desktop's state, here
  // pictureState().
  setenv("VT_HEADLESS_CONFIG", config.c_str(), 1);
  setenv("VT_HEADLESS_STATE", state.c_str(), 1);
  // Screen 1 has no kept picture and falls back to the configured one; screen 2 has both, and the
  // kept green wins.
  EXPECT_EQ(pictureState(0)["picture"], red);
  EXPECT_EQ(pictureState(1)["picture"], green);

  auto blue = picture("blau.png", 0, 0, 255);
  ASSERT_TRUE(os::Workspace::sharedWorkspace()->setDesktopImageURL(URL::fileURLWithPath(blue),
                                                                    *os::Screen::screens()[0], {}));
  auto bytes = os::files::readFile(state);
  ASSERT_TRUE(bytes);
  auto kept = nlohmann::json::parse(bytes->begin(), bytes->end());
  // Only the screen just set is added; the red configured for screen 2 is not written over its
  // kept green.
  EXPECT_EQ(kept["desktopPictures"], (nlohmann::json{{"1", blue}, {"2", green}, {"9", red}}));
}

TEST_F(Pictures, AnUnusableStateFileIsIgnoredAndReplaced) {
  auto state = (dir / "state.json").string();
  std::ofstream(state) << "{torn";
  setenv("VT_HEADLESS_STATE", state.c_str(), 1);
  // Without a configuration the default screens apply, and the first has no picture; the last
  // check shows that its display ID is 1.
  unsetenv("VT_HEADLESS_CONFIG");
  EXPECT_TRUE(pictureState(0)["picture"].is_null());
  auto red = picture("rot.png", 255, 0, 0);
  ASSERT_TRUE(os::Workspace::sharedWorkspace()->setDesktopImageURL(URL::fileURLWithPath(red),
                                                                    *os::Screen::screens()[0], {}));
  auto bytes = os::files::readFile(state);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(nlohmann::json::parse(bytes->begin(), bytes->end())["desktopPictures"], (nlohmann::json{{"1", red}}));
}

} // namespace
