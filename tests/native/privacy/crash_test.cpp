// A host killed with SIGKILL at each step of a hide; a new process's repair
// puts every original picture back. The desktop keeps its pictures across
// the two processes (VT_HEADLESS_STATE).
#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "VtNative.h"
#include "fixture.h"
#include "privacy/WallpaperHider.h"
#include "support/desk.h"
#include "support/host.h"
#include "vtos.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

// Run only as the child of the test below: hides with a crash point on.
TEST(CrashChild, HidesUntilKilled) {
  const char *fault = std::getenv("VT_CRASH_FAULT");
  if (!fault) GTEST_SKIP() << "runs as the child of a crash test";
  vt::test::runHost([&] {
    vt::test::onMain([] { vt::WallpaperHider::shared().ensureSolidImage(); });
    ASSERT_EQ(vtos_fault(fault, 1, 0), 0);
    vt_wallpaper_hide(1);
    vt::test::onMain([] {});
  });
  ADD_FAILURE() << "the hide went through without reaching " << fault;
}

// Run only as the child of the solid picture's crash test: makes the solid
// picture with a crash point on.
TEST(CrashChild, MakesTheSolidPictureUntilKilled) {
  const char *fault = std::getenv("VT_CRASH_FAULT");
  if (!fault) GTEST_SKIP() << "runs as the child of a crash test";
  vt::test::runHost([&] {
    ASSERT_EQ(vtos_fault(fault, 1, 0), 0);
    vt::test::onMain([] { vt::WallpaperHider::shared().ensureSolidImage(); });
  });
  ADD_FAILURE() << "the solid picture was made without reaching " << fault;
}

// Runs `child` of this program with VT_CRASH_FAULT set and expects it killed.
void runKilledChild(const char *child, const char *fault) {
  setenv("VT_CRASH_FAULT", fault, 1);
  std::string filter = std::string("--gtest_filter=CrashChild.") + child;
  const char *argv[] = {"test_privacy", filter.c_str(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", &quiet, nullptr, const_cast<char **>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&quiet);
  unsetenv("VT_CRASH_FAULT");
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
}

// A process killed half-way through writing the solid picture leaves no
// picture cut short under its name, and the next process's hide covers the
// screen.
TEST(CrashSolid, AKillMidWriteLeavesNoPartialSolidPicture) {
  vt::test::TempHome home;
  auto a = home.picture("a.png", 200, 0, 0);
  auto config = (home.home / "config.json").string();
  vt::test::writeText(config, nlohmann::json{{"screens", {{{"displayID", 1}, {"bounds", {0, 0, 400, 300}},
                                                           {"desktopPicture", a}}}}}
                                  .dump());
  setenv("VT_HEADLESS_CONFIG", config.c_str(), 1);
  runKilledChild("MakesTheSolidPictureUntilKilled", "files.killMidWrite");
  EXPECT_FALSE(fs::exists(home.solid())) << fs::file_size(home.solid()) << " bytes under the solid picture's name";
  vt::test::runHost([&] {
    vt_wallpaper_hide(1);
    vt::test::onMain([] {});
    EXPECT_EQ(vt::test::shownPictures()[1], home.solid());
    EXPECT_TRUE(vt::test::near(vt::test::screenShot(0, 0).at(200, 150), {11, 16, 32, 255}, 0));
  });
}

struct Step {
  const char *fault;
  bool firstScreenHidden; // what the killed process left on screen 1
  bool recordsMerged;     // whether the restore file holds the new records
};

class Crash : public testing::TestWithParam<Step> {};

// Screens 1 and 2 show the user's pictures; screen 3 was hidden by an earlier
// process, whose record is the only copy of its picture. A hide is killed at
// a step; a new process repairs.
TEST_P(Crash, ARepairInANewProcessPutsEveryPictureBack) {
  vt::test::TempHome home;
  auto a = home.picture("a.png", 200, 0, 0), b = home.picture("b.png", 0, 200, 0), c = home.picture("c.png", 0, 0, 200);
  fs::create_directories(home.support());
  fs::copy_file(home.picture("solid.png", 11, 16, 32), home.solid());
  vt::test::writeText(home.restoreFile(), nlohmann::json{{"3", c}}.dump());
  auto config = (home.home / "config.json").string();
  auto screen = [](int id, int x, const std::string &picture) {
    return nlohmann::json{{"displayID", id}, {"bounds", {x, 0, 400, 300}}, {"desktopPicture", picture}};
  };
  vt::test::writeText(config, nlohmann::json{{"screens", {screen(1, 0, a), screen(2, 400, b), screen(3, 800, home.solid())}}}
                                  .dump());
  setenv("VT_HEADLESS_CONFIG", config.c_str(), 1);
  setenv("VT_HEADLESS_STATE", (home.home / "desktop-state.json").c_str(), 1);
  setenv("VT_CRASH_FAULT", GetParam().fault, 1);

  const char *argv[] = {"test_privacy", "--gtest_filter=CrashChild.HidesUntilKilled", nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", &quiet, nullptr, const_cast<char **>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&quiet);
  unsetenv("VT_CRASH_FAULT");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

  // This process has not touched the desktop yet: it starts with what the
  // killed one left.
  vt::test::runHost([&] {
    EXPECT_EQ(vt::test::shownPictures(),
              (std::map<uint32_t, std::string>{{1, GetParam().firstScreenHidden ? home.solid() : a}, {2, b}, {3, home.solid()}}));
    // By display UUID once rewritten; the earlier record came by number.
    auto record = [](uint32_t id, const std::string &picture) {
      char uuid[40];
      std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012X", id);
      return std::pair{std::string(uuid), nlohmann::json{{"picture", picture}, {"options", nlohmann::json::object()}}};
    };
    nlohmann::json merged = nlohmann::json::object(), earlier = nlohmann::json{{"3", c}};
    for (const auto &[key, value] : {record(1, a), record(2, b), record(3, c)}) merged[key] = value;
    EXPECT_EQ(vt::test::restoreRecords(home), GetParam().recordsMerged ? merged : earlier);

    vt_wallpaper_repair();
    vt::test::onMain([] {});
    vt::test::onMain([] {});
    EXPECT_EQ(vt::test::shownPictures(), (std::map<uint32_t, std::string>{{1, a}, {2, b}, {3, c}}));
    EXPECT_FALSE(fs::exists(home.restoreFile()));

    // The next hide and restore work as usual over what the crash left.
    vt_wallpaper_hide(1);
    vt_wallpaper_hide(0);
    vt::test::onMain([] {});
    EXPECT_EQ(vt::test::shownPictures(), (std::map<uint32_t, std::string>{{1, a}, {2, b}, {3, c}}));
  });
}

INSTANTIATE_TEST_SUITE_P(Steps, Crash,
                         testing::Values(Step{"files.killBeforeWrite", false, false},
                                         Step{"files.killMidWrite", false, false},
                                         Step{"files.killAfterWrite", false, true},
                                         Step{"workspace.killAfterPicture", true, true}),
                         [](const testing::TestParamInfo<Step> &info) {
                           std::string name = info.param.fault;
                           return name.substr(name.find('.') + 1);
                         });

} // namespace
