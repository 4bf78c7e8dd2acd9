// The README's examples: shown as they are in examples/embed, and they run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tree.h"

namespace {

namespace fs = std::filesystem;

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

} // namespace
