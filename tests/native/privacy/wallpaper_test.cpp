// Hiding and restoring the desktop pictures, against real files in a
// temporary HOME.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VtNative.h"
#include "fixture.h"
#include "os/gfx.h"
#include "os/screen.h"
#include "os/workspace.h"
#include "privacy/WallpaperHider.h"
#include "support/desk.h"
#include "support/host.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vt::test::restoreRecords;
using vt::test::shownPictures;

// A screen of the configuration: display id, x, picture ("" none), numbered.
std::string screen(uint32_t id, int x, const std::string &picture, bool numbered = true) {
  // Every screen is 400 x 300 at scale 1, so the x values 0, 400 and 800 used below put screens
  // side by side without overlap.
  json s = {{"displayID", id}, {"bounds", {x, 0, 400, 300}}, {"scale", 1}, {"numbered", numbered}};
  // Leaving the key out makes a screen without a picture, which shownPictures reports as "".
  if (!picture.empty()) s["desktopPicture"] = picture;
  return s.dump();
}
void screens(std::initializer_list<std::string> list) {
  std::string text = R"({"screens": [)";
  // The text ends in '[' only before the first entry, so each later entry gets a comma in front:
  // two screens give [{...},{...}].
  for (const auto &s : list) text += (text.back() == '[' ? "" : ",") + s;
  vt::test::configure(text + "]}");
}

// The UUID the desktop gives a display configured without one.
std::string uuidOf(uint32_t id) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012X", id);
  return text;
}
// Restore records as the file holds them: by display UUID, each with its
// picture and options.
json records(std::initializer_list<std::pair<uint32_t, std::string>> list) {
  json out = json::object();
  for (const auto &[id, picture] : list) out[uuidOf(id)] = {{"picture", picture}, {"options", json::object()}};
  return out;
}

// The posted work has run once an item posted after it has.
void hide(int32_t on) {
  vt_wallpaper_hide(on);
  vt::test::onMain([] {});
}
void repair() {
  vt_wallpaper_repair();
  vt::test::onMain([] {}); // repairLeftover posts the restore again
  vt::test::onMain([] {});
}

class Wallpaper : public testing::Test {
protected:
  // Must stay declared before a and b: their initializers write into its pictures folder. The
  // space in b's file name takes a path with a space through the record and back.
  vt::test::TempHome home;
  std::string a = home.picture("a.png", 200, 0, 0), b = home.picture("b b.png", 0, 200, 0);
};

// A restore with nothing recorded must write neither a solid picture nor an empty restore file,
// and must leave the shown picture as it is. The repair that follows is held to the same.
TEST_F(Wallpaper, RestoringWithoutARestoreFileOnlyMakesTheFolder) {
  vt::test::runHost([&] {
    screens({screen(1, 0, a)});
    hide(0);
    EXPECT_TRUE(fs::is_directory(home.support()));
    EXPECT_TRUE(fs::is_empty(home.support()));
    repair();
    EXPECT_TRUE(fs::is_empty(home.support()));
    EXPECT_EQ(shownPictures()[1], a);
  });
}

class HideFlag : public Wallpaper, public testing::WithParamInterface<int32_t> {};

TEST_P(HideFlag, HidingRecordsEachPictureAndRestoringPutsThemBack) {
  vt::test::runHost([&] {
    screens({screen(1, 0, a), screen(2, 400, b), screen(3, 800, "")});
    hide(GetParam());
    EXPECT_EQ(shownPictures(), (std::map<uint32_t, std::string>{{1, home.solid()}, {2, home.solid()}, {3, ""}}));
    EXPECT_EQ(restoreRecords(home), records({{1, a}, {2, b}}));
    EXPECT_EQ(vt::test::readText(home.restoreFile()).find('\n'), std::string::npos); // compact
    // The solid picture: exactly 0B1020, in the file and all over the screen
    // (set without options, so drawn to fill it).
    const vt::test::Rgba solid{11, 16, 32, 255};
    auto image = os::gfx::Image::fromFile(home.solid());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (os::gfx::Size{32, 32}));
    auto bitmap = os::gfx::BitmapContext::create({32, 32}, 1);
    {
      os::gfx::Context::Scope scope(bitmap.get());
      image->drawInRect({0, 0, 32, 32}, os::gfx::CompositingOperation::Copy, 1);
    }
    const uint8_t *p = bitmap->pixels() + 16 * bitmap->stride() + 16 * 4;
    EXPECT_TRUE(vt::test::near({p[2], p[1], p[0], p[3]}, solid, 0));
    auto shot = vt::test::screenShot(0, 0);
    for (auto [x, y] : {std::pair{200, 150}, {4, 4}, {396, 296}}) EXPECT_TRUE(vt::test::near(shot.at(x, y), solid, 0));
    auto pictures = vt::test::stateJson()["desktopPictures"];
    for (const auto &p : pictures) EXPECT_EQ(p["options"], json::object()) << p.dump();

    hide(0);
    EXPECT_EQ(shownPictures(), (std::map<uint32_t, std::string>{{1, a}, {2, b}, {3, ""}}));
    pictures = vt::test::stateJson()["desktopPictures"];
    for (const auto &p : pictures) EXPECT_EQ(p["options"], json::object()) << p.dump();
    EXPECT_FALSE(fs::exists(home.restoreFile()));
    EXPECT_TRUE(fs::exists(home.solid())); // kept for the next time
  });
}

// 5 and -1 stand beside 1 because the flag is an int32_t: a non-zero value of either sign has to
// hide.
INSTANTIATE_TEST_SUITE_P(Flags, HideFlag, testing::Values(1, 5, -1));

TEST_F(Wallpaper, HidingTwiceRecordsNothingNewAndLeavesTheFileAlone) {
  vt::test::runHost([&] {
    fs::create_directories(home.pictures / "elsewhere");
    auto lookalike = home.picture("elsewhere/vt-wallpaper-solid.png", 1, 2, 3);
    screens({screen(1, 0, a), screen(2, 400, lookalike)});
    hide(1);
    EXPECT_EQ(restoreRecords(home), records({{1, a}})); // a picture of that name counts as hidden
    EXPECT_EQ(shownPictures()[2], home.solid());
    // Marked so that a rewrite would show: the library writes compact JSON.
    const std::string marked = json{{"1", a}, {"7", b}}.dump(2);
    vt::test::writeText(home.restoreFile(), marked);
    hide(1);
    EXPECT_EQ(vt::test::readText(home.restoreFile()), marked);
    hide(0);
    EXPECT_EQ(shownPictures()[1], a);
    EXPECT_EQ(restoreRecords(home), (json{{"7", b}})); // display 7 is not attached
  });
}

TEST_F(Wallpaper, ALaterHideAddsOnlyNumbersNotYetRecorded) {
  vt::test::runHost([&] {
    screens({screen(1, 0, a)});
    hide(1);
    auto c = home.picture("c.png", 0, 0, 200);
    screens({screen(1, 0, b), screen(2, 400, c)}); // screen 1 now shows another picture
    hide(1);
    EXPECT_EQ(restoreRecords(home), records({{1, a}, {2, c}})); // the older record wins
    hide(0);
    EXPECT_EQ(shownPictures(), (std::map<uint32_t, std::string>{{1, a}, {2, c}}));
  });
}

TEST_F(Wallpaper, AScreenDetachedAtRestoreKeepsItsRecordUntilARepairFindsIt) {
  vt::test::runHost([&] {
    screens({screen(1, 0, a), screen(2, 400, b)});
    hide(1);
    screens({screen(1, 0, home.solid())});
    hide(0);
    EXPECT_EQ(shownPictures()[1], a);
    EXPECT_EQ(restoreRecords(home), records({{2, b}}));
    screens({screen(1, 0, a), screen(2, 400, home.solid())});
    repair();
    EXPECT_EQ(shownPictures(), (std::map<uint32_t, std::string>{{1, a}, {2, b}}));
    EXPECT_FALSE(fs::exists(home.restoreFile()));
  });
}

// Both pictures are recorded under the key "0", where b replaces a. The restore uses that single
// record for one screen only.
TEST_F(Wallpaper, TwoScreensWithoutANumberShareTheNameZero) {
  vt::test::runHost([&] {
    screens({screen(1, 0, a, false), screen(2, 400, b, false)});
    hide(1);
    EXPECT_EQ(restoreRecords(home), (json{{"0", b}})); // the later screen's picture
    EXPECT_EQ(shownPictures(), (std::map<uint32_t, std::string>{{1, home.solid()}, {2, home.solid()}}));
    hide(0);
    EXPECT_EQ(shownPictures(), (std::map<uint32_t, std::string>{{1, home.solid()}, {2, b}})); // only the later one
    EXPECT_FALSE(fs::exists(home.restoreFile()));
  });
}

TEST_F(Wallpaper, ARefusedPictureIsDroppedAllTheSame) {
  vt::test::runHost([&] {
    screens({screen(1, 0, home.solid()), screen(2, 400, home.solid())});
    fs::create_directories(home.support());
    // gone.png is never created, so the desktop refuses it for screen 1. That must not stop screen
    // 2 from getting b, nor keep the file alive for a record that cannot be applied.
    vt::test::writeText(home.restoreFile(), json{{"1", (home.pictures / "gone.png").string()}, {"2", b}}.dump());
    hide(0);
    EXPECT_EQ(shownPictures(), (std::map<uint32_t, std::string>{{1, home.solid()}, {2, b}}));
    EXPECT_FALSE(fs::exists(home.restoreFile()));
  });
}

// The library's log lines about the pictures, since the start.
std::vector<std::string> wallpaperLines() {
  std::vector<std::string> lines;
  const auto state = vt::test::stateJson();
  for (const auto &line : state["log"])
    if (line.get<std::string>().rfind("vt_wallpaper: ", 0) == 0) lines.push_back(line);
  return lines;
}

struct BadFile {
  const char *name;
  std::function<void(const std::string &path, const vt::test::TempHome &home)> make;
};

// A restore file that cannot be used is read without blocking and without
// reading more than a restore file can hold; it is reported once, moved
// aside and never applied, so a later repair does not read it again.
TEST_F(Wallpaper, AnUnusableRestoreFileIsReportedOnceMovedAsideAndNeverApplied) {
  auto text = [](std::string t) { return [t](const std::string &path, const auto &) { vt::test::writeText(path, t); }; };
  const BadFile cases[] = {
      {"fifo", [](const std::string &path, const auto &) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"symlink_to_dev_zero", [](const std::string &path, const auto &) { fs::create_symlink("/dev/zero", path); }},
      {"sparse_4_GB", [](const std::string &path, const auto &) {
         vt::test::writeText(path, "{");
         fs::resize_file(path, uintmax_t{4} << 30);
       }},
      {"folder", [](const std::string &path, const auto &) { fs::create_directories(path + "/inside"); }},
      {"garbage", text("\x01\x02 not JSON")},
      {"empty", text("")},
      {"cut_short", text(R"({"1": "/x.png")")},
      {"array", text("[1, 2]")},
      {"number_value", text(R"({"1": 42})")},
      {"non_canonical_number", text(R"({"01": "/x.png"})")},
      {"record_without_picture", text(R"({"00000000-0000-4000-8000-000000000001": {"options": {}}})")},
      {"options_not_texts",
       text(R"({"00000000-0000-4000-8000-000000000001": {"picture": "/x.png", "options": {"scaling": 1}}})")},
      // One good record beside a bad one: nothing of the file is applied.
      {"good_and_bad", [](const std::string &path, const auto &home) {
         vt::test::writeText(path, json{{"1", (home.pictures / "b b.png").string()}, {"2", 5}}.dump());
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vt::test::runHost([&] {
      screens({screen(1, 0, a)});
      fs::create_directories(home.support());
      const std::string aside = home.restoreFile() + ".unusable";
      fs::remove_all(aside);
      c.make(home.restoreFile(), home);
      const auto before = wallpaperLines().size();
      hide(0);
      EXPECT_EQ(shownPictures()[1], a) << "applied";
      EXPECT_FALSE(fs::exists(fs::symlink_status(home.restoreFile()))) << "not moved aside";
      EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
      auto lines = wallpaperLines();
      ASSERT_EQ(lines.size(), before + 1) << "not reported once";
      EXPECT_NE(lines.back().find(home.restoreFile()), std::string::npos) << lines.back();
      repair();
      EXPECT_EQ(wallpaperLines().size(), before + 1) << "read again by a repair";
      // A hide then starts a fresh file.
      hide(1);
      EXPECT_EQ(restoreRecords(home), records({{1, a}}));
      hide(0);
      EXPECT_EQ(shownPictures()[1], a);
      fs::remove_all(aside);
    });
  }
}

TEST_F(Wallpaper, ARestoreFileHoldingTheEmptyObjectStaysAndIsNotReported) {
  vt::test::runHost([&] {
    screens({screen(1, 0, a)});
    fs::create_directories(home.support());
    vt::test::writeText(home.restoreFile(), "{}");
    hide(0);
    EXPECT_EQ(vt::test::readText(home.restoreFile()), "{}");
    EXPECT_TRUE(wallpaperLines().empty());
    hide(1);
    EXPECT_EQ(restoreRecords(home), records({{1, a}}));
  });
}

// Display numbers may change with a restart; the UUID does not. Pictures go
// back to the display that showed them, each drawn as it was.
TEST_F(Wallpaper, ARestartThatRenumbersTheDisplaysRestoresByUUIDWithTheOptions) {
  const std::string left = "5A000000-0000-4000-8000-0000000000AA", right = "5B000000-0000-4000-8000-0000000000BB";
  auto configured = [&](uint32_t leftID, uint32_t rightID, const std::string &leftPicture,
                        const std::string &rightPicture) {
    json l = json::parse(screen(leftID, 0, leftPicture)), r = json::parse(screen(rightID, 400, rightPicture));
    l["uuid"] = left;
    r["uuid"] = right;
    screens({l.dump(), r.dump()});
  };
  const os::Workspace::DesktopImageOptions options{{"scaling", "none"}, {"fillColor", "1 0 0"}};
  vt::test::runHost([&] {
    configured(1, 2, a, b);
    vt::test::onMain([&] {
      auto screens = os::Screen::screens();
      ASSERT_EQ(screens.size(), 2u);
      ASSERT_TRUE(os::Workspace::sharedWorkspace()->setDesktopImageURL(os::URL::fileURLWithPath(a), *screens[0],
                                                                        options));
    });
    hide(1);
    json expected = {{left, {{"picture", a}, {"options", options}}},
                     {right, {{"picture", b}, {"options", json::object()}}}};
    EXPECT_EQ(restoreRecords(home), expected);
  });
  vt::test::runHost([&] {
    configured(2, 1, home.solid(), home.solid()); // after a restart: the numbers swapped
    repair();
    EXPECT_EQ(shownPictures(), (std::map<uint32_t, std::string>{{2, a}, {1, b}}));
    auto pictures = vt::test::stateJson()["desktopPictures"];
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0]["displayID"], 2);
    EXPECT_EQ(pictures[0]["options"], json(options)) << "drawn as before";
    EXPECT_EQ(pictures[1]["options"], json::object());
    EXPECT_FALSE(fs::exists(home.restoreFile()));
  });
}

// A file an earlier version wrote (by display number, without options) is
// still read; a record whose display is not attached stays as it was.
TEST_F(Wallpaper, AFileOfTheEarlierFormatIsStillRestored) {
  vt::test::runHost([&] {
    screens({screen(1, 0, home.solid()), screen(2, 400, home.solid())});
    fs::create_directories(home.support());
    vt::test::writeText(home.restoreFile(), json{{"1", a}, {"2", b}, {"9", a}}.dump());
    repair();
    EXPECT_EQ(shownPictures(), (std::map<uint32_t, std::string>{{1, a}, {2, b}}));
    EXPECT_EQ(restoreRecords(home), (json{{"9", a}}));
  });
}

TEST_F(Wallpaper, AnExistingSolidPictureIsUsedAsItIs) {
  vt::test::runHost([&] {
    fs::create_directories(home.support());
    // Green differs from the colour the library would paint, so both the file's bytes and the
    // screen shot show whether the picture was replaced.
    auto green = home.picture("green.png", 0, 255, 0);
    fs::copy_file(green, home.solid());
    auto before = vt::test::readText(home.solid());
    screens({screen(1, 0, a)});
    hide(1);
    EXPECT_EQ(shownPictures()[1], home.solid());
    EXPECT_EQ(vt::test::readText(home.solid()), before);
    EXPECT_TRUE(vt::test::near(vt::test::screenShot(0, 0).at(200, 150), {0, 255, 0, 255}));
  });
}

// A solid picture that cannot be read (cut short, empty, not a picture) is
// made again, so that a hide still covers the screens.
TEST_F(Wallpaper, AnUnreadableSolidPictureIsMadeAgain) {
  const std::string png = vt::test::readText(home.picture("full.png", 11, 16, 32));
  for (const std::string &broken : {png.substr(0, 69), std::string(), std::string("not a picture")}) {
    SCOPED_TRACE(broken.size());
    vt::test::runHost([&] {
      fs::create_directories(home.support());
      vt::test::writeText(home.solid(), broken);
      screens({screen(1, 0, a)});
      hide(1);
      EXPECT_EQ(shownPictures()[1], home.solid());
      EXPECT_TRUE(os::gfx::Image::fromFile(home.solid())) << "the solid picture was not made again";
      EXPECT_TRUE(vt::test::near(vt::test::screenShot(0, 0).at(200, 150), {11, 16, 32, 255}, 0));
      EXPECT_EQ(restoreRecords(home), records({{1, a}}));
      hide(0);
      EXPECT_EQ(shownPictures()[1], a);
    });
  }
}

// Holds every file descriptor the process may open until it goes, as a
// server that accepts without bound would.
class NoDescriptorsLeft {
public:
  NoDescriptorsLeft() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 4096);
    setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
  }
  ~NoDescriptorsLeft() {
    for (int fd : held_) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }

private:
  rlimit saved_{};
  std::vector<int> held_;
};

// The records are the only copy of the user's pictures: when they cannot be
// saved, or the dark picture cannot be made, no screen is changed, and one
// log line says so.
TEST_F(Wallpaper, AHideThatCannotSaveItsRecordsOrMakeItsPictureReportsItAndChangesNothing) {
  struct Case {
    const char *name;
    std::function<void()> before;
    bool noDescriptors;
  };
  const Case cases[] = {
      // The atomic write's temporary file cannot be made.
      {"records_not_written", [&] { fs::create_directories(home.support() + "/.wallpaper-restore.json.tmp"); }, false},
      {"picture_not_made", [&] { vt::test::writeText((home.home / "Library").string(), "a file, not a folder"); }, false},
      {"no_file_descriptor_left", [] {}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vt::test::runHost([&] {
      screens({screen(1, 0, a)});
      c.before();
      const auto before = wallpaperLines().size();
      {
        std::optional<NoDescriptorsLeft> held;
        if (c.noDescriptors) held.emplace();
        hide(1);
      }
      EXPECT_EQ(shownPictures()[1], a);
      EXPECT_FALSE(fs::exists(home.restoreFile()));
      auto lines = wallpaperLines();
      ASSERT_EQ(lines.size(), before + 1) << "not reported once";
      EXPECT_NE(lines.back().find("hide: "), std::string::npos) << lines.back();
      EXPECT_NE(lines.back().find("the screens keep their pictures"), std::string::npos) << lines.back();
    });
    fs::remove_all(home.home / "Library");
  }
}

TEST_F(Wallpaper, WithoutASolidPictureNothingIsTouched) {
  vt::test::runHost([&] {
    screens({screen(1, 0, a)});
    // A plain file named Library keeps the support folder below it from being created, so the
    // solid picture has nowhere to go and the hide must give up before changing a screen.
    vt::test::writeText((home.home / "Library").string(), "a file where the folder belongs");
    hide(1);
    EXPECT_EQ(shownPictures()[1], a);
    // Confirms the cause: the picture could not be made, rather than the hide having stopped for
    // another reason.
    EXPECT_FALSE(vt::WallpaperHider::shared().ensureSolidImage());
  });
}

} // namespace
