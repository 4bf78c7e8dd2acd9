// A host that builds the library as part of its own project, with
// add_subdirectory: it needs no GoogleTest and builds the two libraries only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "tree.h"

namespace {

namespace fs = std::filesystem;
using vt::test::quoted;
using vt::test::run;

const fs::path kSource = VT_SOURCE_DIR;

// The host's project: it has tests of its own (include(CTest) turns
// BUILD_TESTING on), which must not switch the library's on.
const char *const kHostProject = R"(cmake_minimum_required(VERSION 3.25)
project(AddsVtNative LANGUAGES C CXX)
include(CTest)
find_package(Threads REQUIRED)
add_subdirectory(${VT_SOURCE} vtnative)
add_executable(embed-host ${VT_SOURCE}/examples/embed/host.c)
target_link_libraries(embed-host PRIVATE VtNative::VtNative Threads::Threads)
)";

class Subproject : public ::testing::Test {
protected:
  void SetUp() override {
    char folder[] = "/tmp/vtsubproject-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    scratch = folder;
    fs::create_directory(scratch / "host");
    std::ofstream(scratch / "host" / "CMakeLists.txt") << kHostProject;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!scratch.empty()) fs::remove_all(scratch, ignored);
  }
  fs::path scratch;
};

TEST_F(Subproject, BuildsWithoutGoogleTestAndBuildsNoTestsBenchmarksOrExamples) {
  auto build = scratch / "build";
  // No build type: the host's choice (none) stands, and the build is quick.
  auto configure = run(std::string(VT_CMAKE) + " -S " + quoted(scratch / "host") + " -B " + quoted(build) +
                       " -G " + quoted(VT_CMAKE_GENERATOR) + " -DCMAKE_MAKE_PROGRAM=" + quoted(VT_MAKE_PROGRAM) +
                       " -DCMAKE_C_COMPILER=" + quoted(VT_C_COMPILER) + " -DCMAKE_CXX_COMPILER=" +
                       quoted(VT_CXX_COMPILER) + " -DVT_SOURCE=" + quoted(kSource) +
                       " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON");
  ASSERT_EQ(configure.status, 0) << configure.all;
  auto made = run(std::string(VT_CMAKE) + " --build " + quoted(build));
  ASSERT_EQ(made.status, 0) << made.all;

  auto listed = run(std::string(VT_CTEST) + " --test-dir " + quoted(build) + " -N");
  EXPECT_NE(listed.out.find("Total Tests: 0"), std::string::npos) << listed.all;
  for (auto &entry : fs::recursive_directory_iterator(build)) {
    auto name = entry.path().filename().string();
    if (!entry.is_regular_file() || access(entry.path().c_str(), X_OK) != 0) continue;
    bool expected = name == "embed-host" || name.rfind("libVtNative.so", 0) == 0 || name.rfind("libVtOS.so", 0) == 0 ||
                    entry.path().string().find("CMakeFiles") != std::string::npos; // CMake's own probes
    EXPECT_TRUE(expected) << "the host's build made " << entry.path();
  }

  auto host = run("VT_HEADLESS_CONFIG=" + quoted(kSource / "examples" / "embed" / "two-screens.json") + " " +
                  quoted(build / "embed-host"));
  EXPECT_EQ(host.status, 0) << host.all;
  EXPECT_EQ(host.out.rfind("screens: 2\n", 0), 0u) << host.all;
}

} // namespace
