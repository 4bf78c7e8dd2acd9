// The main bundle's resources and the application icon.
#include "pixels.h"

#include <unistd.h>

#include "os/application.h"
#include "os/bundle.h"
#include "vtos.h"

using os::Bundle;
using vt::test::TempDir;

namespace {

// The folder goes into the JSON as it is, so it must hold no quotes or backslashes.
void configureBundle(const std::string &folder) {
  ASSERT_EQ(vtos_configure(("{\"bundle\": \"" + folder + "\"}").c_str()), 0);
}

} // namespace

// The expected path holds only while no bundle folder has been configured in this process.
TEST(Bundle, ResourcesBesideTheExecutableWithoutConfiguration) {
  // readlink writes no terminator; the zeroed buffer and the byte held back supply it.
  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  std::string folder = std::filesystem::path(exe).parent_path().string();
  EXPECT_EQ(Bundle::mainBundle()->resourcePath(), folder + "/Resources");
  EXPECT_EQ(Bundle::mainBundle(), Bundle::mainBundle());
}

TEST(Bundle, FindsResourcesInTheConfiguredFolder) {
  TempDir dir;
  dir.write("logo.svg", "<svg/>");
  // A directory whose name matches, to show that only a file counts as a resource.
  std::filesystem::create_directory(dir.file("folder.svg"));
  configureBundle(dir.path());
  auto bundle = Bundle::mainBundle();
  EXPECT_EQ(bundle->resourcePath(), dir.path());
  EXPECT_EQ(bundle->pathForResource("logo", "svg"), dir.file("logo.svg"));
  // With an empty extension the name is taken as the whole file name, with no dot added.
  EXPECT_EQ(bundle->pathForResource("logo.svg", ""), dir.file("logo.svg"));
  EXPECT_EQ(bundle->pathForResource("logo", "png"), std::nullopt);
  EXPECT_EQ(bundle->pathForResource("missing", "svg"), std::nullopt);
  EXPECT_EQ(bundle->pathForResource("folder", "svg"), std::nullopt);
}

TEST(Bundle, FollowsAChangedConfiguration) {
  TempDir first, second;
  first.write("logo.svg", "<svg/>");
  configureBundle(first.path());
  auto bundle = Bundle::mainBundle();
  EXPECT_TRUE(bundle->pathForResource("logo", "svg"));
  // The bundle object obtained earlier is kept on purpose: it must answer from the new folder, so
  // neither the path nor an earlier find may stick to it.
  configureBundle(second.path());
  EXPECT_EQ(bundle->resourcePath(), second.path());
  EXPECT_EQ(bundle->pathForResource("logo", "svg"), std::nullopt);
}

TEST(ApplicationIcon, TheDesktopsOwnWhenTheBundleHasNone) {
  TempDir dir;
  configureBundle(dir.path());
  auto app = os::Application::shared();
  auto icon = app->applicationIconImage();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->size(), (os::gfx::Size{128, 128}));
  EXPECT_EQ(app->applicationIconImage(), icon); // made once
  // Blue in the middle of the square, clear in its rounded corners.
  auto context = os::gfx::BitmapContext::create({128, 128}, 1);
  {
    os::gfx::Context::Scope scope(context.get());
    icon->drawInRect(os::gfx::Rect(0, 0, 128, 128), os::gfx::CompositingOperation::SourceOver, 1);
  }
  // With y up, this point lies 20 above the bottom edge, halfway across. The colour is checked
  // loosely: opaque, and blue ahead of red by more than 60.
  vt::test::Pixel middle = vt::test::pixelAtPoint(*context, 64, 20, 1);
  EXPECT_EQ(middle.a, 255);
  EXPECT_GT(middle.b, middle.r + 60);
  EXPECT_TRUE(vt::test::near(vt::test::pixelAtPoint(*context, 5, 5, 1), {}));
}

TEST(ApplicationIcon, TheBundlesAppIconWhenPresent) {
  TempDir dir;
  // Opaque white, 64 x 32: a size that can't be mistaken for the 128 x 128 icon used when the
  // bundle has none.
  std::vector<uint8_t> pixels(64 * 32 * 4, 255);
  ASSERT_TRUE(headless::writePNG(dir.file("AppIcon.png"), 64, 32, 64 * 4, pixels.data()));
  configureBundle(dir.path());
  auto icon = os::Application::shared()->applicationIconImage();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->size(), (os::gfx::Size{64, 32}));
}
