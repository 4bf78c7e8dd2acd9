// The README's examples: shown as they are in examples/embed, and they run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tree.h"

namespace {

namespace fs = std::filesystem;
using vt::test::InstalledTree;
using vt::test::quoted;
using vt::test::run;

std::string contents(const fs::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Readme, ShowsEachExampleExactlyAsItIsRun) {
  auto readme = contents(fs::path(VT_SOURCE_DIR) / "README.md");
  for (auto name : {"host.c", "desktop_check.c", "desktop_check.py", "two-screens.json"}) {
    auto example = contents(fs::path(VT_SOURCE_DIR) / "examples" / "embed" / name);
    ASSERT_FALSE(example.empty()) << name;
    // Code blocks in the README are indented by four spaces.
    std::string indented, line;
    std::istringstream lines(example);
    while (std::getline(lines, line)) indented += line.empty() ? "\n" : "    " + line + "\n";
    EXPECT_NE(readme.find(indented), std::string::npos) << "README.md does not show examples/embed/" << name
                                                        << " as it stands";
  }
}

TEST_F(InstalledTree, ThePythonExampleRunsAgainstTheInstalledLibraries) {
  if (std::string(VT_HOST_FLAGS) != "")
    GTEST_SKIP() << "a sanitized library cannot be loaded into an uninstrumented interpreter";
  if (run("command -v python3").status != 0) GTEST_SKIP() << "no python3";
  auto script = fs::path(VT_SOURCE_DIR) / "examples" / "embed" / "desktop_check.py";
  auto python = run("python3 " + quoted(script) + " " + quoted(libdir));
  EXPECT_EQ(python.status, 0) << python.all;
  EXPECT_EQ(python.out, "ok\n") << python.all;
}

} // namespace
