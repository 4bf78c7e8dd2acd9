// Helpers of the package tests: shell commands, and an installed copy of this
// build in a temporary prefix.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace vt::test {

struct Run {
  int status = -1;
  std::string out; // standard output
  std::string all; // the command, its output and its errors, for messages
};

// Runs `command` through the shell; its standard error goes to `all` only.
Run run(const std::string &command);

// A path as one shell word.
std::string quoted(const std::filesystem::path &path);

// The build's libraries, headers and package files installed with
// `cmake --install` into a fresh prefix, removed after the test.
class InstalledTree : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path scratch; // holds prefix/ and whatever a test builds
  std::filesystem::path prefix;
  std::filesystem::path libdir;
};

} // namespace vt::test
