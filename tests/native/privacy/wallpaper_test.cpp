// Hiding and restoring the desktop pictures, against real files in a
// temporary HOME.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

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
  json s = {{"displayID", id}, {"bounds", {x, 0, 400, 300}}, {"scale", 1}, {"numbered", numbered}};
  if (!picture.empty()) s["desktopPicture"] = picture;
  return s.dump();
}
void screens(std::initializer_list<std::string> list) {
  std::string text = R"({"screens": [)";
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
  vt::test::TempHome home;
  std::string a = home.picture("a.png", 200, 0, 0), b = home.picture("b b.png", 0, 200, 0);
};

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
    vt::test::writeText(home.restoreFile(), json{{"1", (home.pictures / "gone.png").string()}, {"2", b}}.dump());
    hide(0);
    EXPECT_EQ(shownPictures(), (std::map<uint32_t, std::string>{{1, home.solid()}, {2, b}}));
    EXPECT_FALSE(fs::exists(home.restoreFile()));
  });
}

TEST_F(Wallpaper, AnUnusableRestoreFileStaysUntilAHideReplacesIt) {
  vt::test::runHost([&] {
    screens({screen(1, 0, a)});
    fs::create_directories(home.support());
    for (std::string text : {"{}", "[1, 2]", R"({"1": 5})", R"({"1": "/x.png", "2": 5})", R"({"1": "/x.png")", ""}) {
      vt::test::writeText(home.restoreFile(), text);
      hide(0);
      EXPECT_EQ(vt::test::readText(home.restoreFile()), text);
      EXPECT_EQ(shownPictures()[1], a);
    }
    vt::test::writeText(home.restoreFile(), R"({"9": 5})");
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

// The records are the only copy of the user's pictures: when they cannot be
// saved, no screen is changed.
TEST_F(Wallpaper, RecordsThatCannotBeSavedLeaveTheScreensAlone) {
  vt::test::runHost([&] {
    screens({screen(1, 0, a)});
    fs::create_directories(home.restoreFile()); // a folder where the file belongs
    hide(1);
    EXPECT_EQ(shownPictures()[1], a);
  });
}

TEST_F(Wallpaper, WithoutASolidPictureNothingIsTouched) {
  vt::test::runHost([&] {
    screens({screen(1, 0, a)});
    vt::test::writeText((home.home / "Library").string(), "a file where the folder belongs");
    hide(1);
    EXPECT_EQ(shownPictures()[1], a);
    EXPECT_FALSE(vt::WallpaperHider::shared().ensureSolidImage());
  });
}

} // namespace
