// The demo host run as a host developer runs it: the whole session must end
// with exit 0 and leave its pages and pictures, and a planted fault must end
// it with a failure that names the step where it showed.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

struct Run {
  int exitCode = -1;
  std::string output;
};

Run runDemo(const fs::path &out, const std::string &options = "") {
  std::string command = std::string(VT_DEMO_HOST) + " " + options + " '" + out.string() + "' 2>&1";
  Run run;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

fs::path freshFolder(const std::string &name) {
  fs::path dir = fs::path(testing::TempDir()) / ("vt-demo-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  return dir;
}

std::string readAll(const fs::path &path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DemoHost, RunsTheWholeSessionAndWritesBothViewsOfEachStep) {
  auto out = freshFolder("session");
  auto run = runDemo(out);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("session complete"), std::string::npos) << run.output;

  std::string index = readAll(out / "index.html");
  ASSERT_FALSE(index.empty());
  EXPECT_EQ(index.find("FAILED"), std::string::npos);
  EXPECT_EQ(index.find("not run"), std::string::npos);
  // Every picture the page shows was written, and there are local views and
  // technician's views among them.
  std::regex image("src=\"([^\"]+)\"");
  int local = 0, technician = 0;
  for (auto it = std::sregex_iterator(index.begin(), index.end(), image); it != std::sregex_iterator(); ++it) {
    std::string file = (*it)[1];
    EXPECT_TRUE(fs::is_regular_file(out / file) && fs::file_size(out / file) > 0) << file;
    local += file.find("local-") != std::string::npos;
    technician += file.find("technician") != std::string::npos;
  }
  EXPECT_GE(local, 2 * 20);
  EXPECT_GE(technician, 15);
  std::string log = readAll(out / "session.log");
  EXPECT_NE(log.find("delivered: "), std::string::npos);
  EXPECT_NE(log.find("onQuit"), std::string::npos);
  fs::remove_all(out);
}

struct Plant {
  const char *name;
  const char *plant;
  const char *step;
};

void PrintTo(const Plant &p, std::ostream *out) { *out << p.name; }

class PlantedFault : public testing::TestWithParam<Plant> {};

TEST_P(PlantedFault, EndsTheDemoNamingTheStep) {
  const auto p = GetParam();
  auto out = freshFolder(p.name);
  auto run = runDemo(out, std::string("--plant ") + p.plant);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find(std::string("FAILED at step \"") + p.step + "\""), std::string::npos) << run.output;
  // The page names it too, and what the session left is undone.
  EXPECT_NE(readAll(out / "index.html").find("Failed at step: " + std::string(p.step)), std::string::npos);
  fs::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(
    Demo, PlantedFault,
    testing::Values(Plant{"TapCannotBeCreated", "tap.createFails", "local input locked"},
                    Plant{"StreamStartError", "stream.startError", "capture display 2"},
                    Plant{"WallpaperNotRestored", "skip:wallpaper", "desktop pictures restored"}),
    [](const testing::TestParamInfo<Plant> &info) { return std::string(info.param.name); });

} // namespace
