// The installed package: headers, versioned libraries, the CMake package and
// the pkg-config files, and hosts built against them through both.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tree.h"

namespace {

namespace fs = std::filesystem;
using vt::test::InstalledTree;
using vt::test::quoted;
using vt::test::run;

// Uses the installed package as an outside project would. The InstalledTree fixture supplies the
// prefix, the library directory and a scratch directory; some tests inspect the installed files
// and libraries, the others build the example hosts through CMake or pkg-config. Both builds end
// in expectHostsRun, which runs the programs on the configured desktop and compares their output.
const fs::path kExamples = fs::path(VT_SOURCE_DIR) / "examples" / "embed";

// What examples/embed/host.c prints on the desktop of two-screens.json.
const char *const kHostOutput = "screens: 2\n"
                                "screen 0: 0,0 1440x900 points, 2880x1800 pixels, scale 2\n"
                                "screen 1: 1440,0 1280x800 points, 1280x800 pixels, scale 1\n";

std::string onTwoScreens(const fs::path &program) {
  // The assignment in front of the program holds for that one command, so the test's own
  // environment stays as it was.
  return "VT_HEADLESS_CONFIG=" + quoted(kExamples / "two-screens.json") + " " + quoted(program);
}

void expectHostsRun(const fs::path &host, const fs::path &check) {
  auto listed = run(onTwoScreens(host));
  EXPECT_EQ(listed.status, 0) << listed.all;
  EXPECT_EQ(listed.out, kHostOutput) << listed.all;
  auto checked = run(onTwoScreens(check));
  EXPECT_EQ(checked.status, 0) << checked.all;
  EXPECT_EQ(checked.out, "ok\n") << checked.all;
}

TEST_F(InstalledTree, PutsBothHeadersAndThePackageFilesInPlace) {
  for (auto file : {prefix / "include" / "VtNative.h", prefix / "include" / "vtos.h",
                    libdir / "cmake" / "VtNative" / "VtNativeConfig.cmake",
                    libdir / "cmake" / "VtNative" / "VtNativeConfigVersion.cmake",
                    libdir / "pkgconfig" / "vtnative.pc", libdir / "pkgconfig" / "vtos.pc"})
    EXPECT_TRUE(fs::is_regular_file(file)) << file << " is not installed";
}

TEST_F(InstalledTree, InstallsBothLibrariesWithSonameAndVersion) {
  for (std::string name : {"libVtNative.so", "libVtOS.so"}) {
    SCOPED_TRACE(name);
    // name -> name.0 -> name.0.2.0, the file whose SONAME is name.0
    EXPECT_EQ(fs::read_symlink(libdir / name), name + ".0");
    EXPECT_EQ(fs::read_symlink(libdir / (name + ".0")), name + ".0.2.0");
    ASSERT_TRUE(fs::is_regular_file(libdir / (name + ".0.2.0")));
    auto dynamic = run("readelf -d " + quoted(libdir / name));
    ASSERT_EQ(dynamic.status, 0) << dynamic.all;
    EXPECT_NE(dynamic.out.find("Library soname: [" + name + ".0]"), std::string::npos) << dynamic.all;
  }
}

TEST_F(InstalledTree, InstallsBothLibrariesWithoutDebugInformation) {
  for (std::string name : {"libVtNative.so", "libVtOS.so"}) {
    auto sections = run("readelf -S -W " + quoted(libdir / name));
    ASSERT_EQ(sections.status, 0) << sections.all;
    // Finding .dynsym shows that the section list was really read; without that, the missing
    // .debug_ names would prove nothing.
    EXPECT_NE(sections.out.find(".dynsym"), std::string::npos) << sections.all;
    EXPECT_EQ(sections.out.find(".debug_"), std::string::npos) << name << " is installed with debug sections";
  }
}

TEST_F(InstalledTree, BuildsAndRunsHostsThroughTheCMakePackage) {
  auto build = scratch / "cmake-build";
  // CMAKE_PREFIX_PATH makes the package search look in the installed tree.
  auto configure = run(std::string(VT_CMAKE) + " -S " + quoted(kExamples) + " -B " + quoted(build) + " -G " +
                       quoted(VT_CMAKE_GENERATOR) + " -DCMAKE_MAKE_PROGRAM=" + quoted(VT_MAKE_PROGRAM) +
                       " -DCMAKE_C_COMPILER=" + quoted(VT_C_COMPILER) + " -DCMAKE_C_FLAGS=" +
                       quoted(VT_HOST_FLAGS) + " -DCMAKE_PREFIX_PATH=" + quoted(prefix));
  ASSERT_EQ(configure.status, 0) << configure.all;
  auto made = run(std::string(VT_CMAKE) + " --build " + quoted(build));
  ASSERT_EQ(made.status, 0) << made.all;
  expectHostsRun(build / "embed-host", build / "desktop-check");
}

TEST_F(InstalledTree, BuildsAndRunsHostsThroughPkgConfig) {
  std::string pkg = "PKG_CONFIG_PATH=" + quoted(libdir / "pkgconfig") + " " + VT_PKG_CONFIG;
  auto variable = run(pkg + " --variable=libdir vtnative");
  ASSERT_EQ(variable.status, 0) << variable.all;
  // The output is cut at its newline, and equivalent compares the directories themselves, so a
  // different spelling of the same path passes.
  EXPECT_TRUE(fs::equivalent(variable.out.substr(0, variable.out.find('\n')), libdir)) << variable.all;
  auto compile = [&](const char *source, const char *packages, const fs::path &program) {
    // The shell puts pkg-config's flags into the compile command, and the rpath lets the program
    // find the installed libraries when it runs. A pkg-config failure shows up only through the
    // compiler, as its own status is dropped by the substitution.
    auto cc = run(std::string(VT_C_COMPILER) + " " + VT_HOST_FLAGS + " -o " + quoted(program) + " " +
                  quoted(kExamples / source) + " $(" + pkg + " --cflags --libs " + packages + ") -Wl,-rpath," +
                  quoted(libdir) + " -pthread");
    EXPECT_EQ(cc.status, 0) << cc.all;
  };
  compile("host.c", "vtnative", scratch / "pc-host");
  compile("desktop_check.c", "vtnative vtos", scratch / "pc-check");
  expectHostsRun(scratch / "pc-host", scratch / "pc-check");
}

} // namespace
