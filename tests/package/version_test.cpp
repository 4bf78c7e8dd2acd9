// The header's version macros, the project's version and the change log agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "VtNative.h"

namespace {

TEST(Version, HeaderMacrosAreTheProjectVersionAndTheChangeLogHasItsEntry) {
  std::string header = std::to_string(VT_VERSION_MAJOR) + "." + std::to_string(VT_VERSION_MINOR) + "." +
                       std::to_string(VT_VERSION_PATCH);
  EXPECT_EQ(header, VT_PROJECT_VERSION) << "VtNative.h and project(VERSION) in CMakeLists.txt differ";

  std::ifstream in(std::filesystem::path(VT_SOURCE_DIR) / "CHANGELOG.md");
  std::stringstream log;
  log << in.rdbuf();
  // The leading newline ties the match to the start of a line, and the closing bracket keeps 1.2.3
  // from matching an entry for 1.2.30. A change log that cannot be opened leaves the text empty,
  // so the check fails.
  EXPECT_NE(log.str().find("\n## [" + std::string(VT_PROJECT_VERSION) + "]"), std::string::npos)
      << "CHANGELOG.md has no entry for " << VT_PROJECT_VERSION;
}

} // namespace
