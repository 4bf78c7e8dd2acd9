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

// The page's section of the step titled `title`, from its heading on.
std::string stepSection(const std::string &index, const std::string &title) {
  auto at = index.find(". " + title + " <span");
  if (at == std::string::npos) return "";
  return index.substr(at, index.find("</section>", at) - at);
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

  // The page explains itself: a table of contents that links every step,
  // the exports each step called with their named results, the codes of the
  // state and the injected events' tag by name, captions where they belong.
  std::regex section("<section id=\"(step-[0-9]+)\">");
  int steps = 0;
  for (auto it = std::sregex_iterator(index.begin(), index.end(), section); it != std::sregex_iterator(); ++it) {
    ++steps;
    EXPECT_NE(index.find("<a href=\"#" + (*it)[1].str() + "\">"), std::string::npos) << (*it)[1] << " is not in the contents";
  }
  EXPECT_EQ(steps, 31);
  for (const char *shown : {
           "id=\"legend\"",
           "vt_app_prepare()",
           "vt_wallpaper_repair()   (on the main thread, before the loop ran)",
           "vt_consent_ask(&quot;Jonas Berg&quot;, 2) → 4 (no answer)",
           "vt_consent_ask(&quot;Jonas Berg&quot;, 30) → 2 (allowed)",
           "vt_capture_start(1, 1, …) → 0 (running)",
           "vt_capture_frame(…, 20736000, …) → 1 (new frame copied)",
           "vt_clipboard_get() → NULL",
           "&quot;activationPolicy&quot;: 1  // accessory",
           "technician: tag 'VTNJ' 0x56544E4A",
           "<td>local user, source 1 (HID system state: the local user)</td>",
           "technician's frame, display 1 (last frame before the stop)",
           "No technician's frame yet",
       })
    EXPECT_NE(index.find(shown), std::string::npos) << "the page does not show " << shown;
  EXPECT_EQ(index.find("local view (last frame"), std::string::npos);
  EXPECT_NE(stepSection(index, "consent allowed").find("No technician's frame yet"), std::string::npos)
      << "the consent step does not say why the technician has no frame";

  // A summary agrees with the state it shows: the change count it ends with.
  std::string step = stepSection(index, "clipboard from the technician");
  ASSERT_FALSE(step.empty());
  std::smatch summaryEnd, state;
  std::string summary = step.substr(0, step.find("</p>"));
  std::regex lastCount(".*→ ([0-9]+)");
  ASSERT_TRUE(std::regex_search(summary, summaryEnd, lastCount)) << summary;
  ASSERT_TRUE(std::regex_search(step, state, std::regex("changeCount&quot;: ([0-9]+)"))) << step;
  EXPECT_EQ(summaryEnd[1], state[1]) << summary;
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
  // The page names it too, in its contents and in the step's heading with a
  // short reason; the whole reason stands below the heading.
  auto index = readAll(out / "index.html");
  EXPECT_NE(index.find("Failed at step: " + std::string(p.step)), std::string::npos);
  std::smatch heading;
  ASSERT_TRUE(std::regex_search(index, heading,
                                std::regex("<h2>[0-9]+\\. " + std::string(p.step) +
                                           " <span class=\"failed\">FAILED: ([^<]*)</span></h2>\n<div class=\"failure\">"
                                           "<h3>Why it failed</h3><pre>([^<]*)</pre>")))
      << index;
  std::string reason = heading[1], whole = heading[2];
  EXPECT_LE(reason.size(), 120u) << reason;
  EXPECT_EQ(reason.find_first_of("[{"), std::string::npos) << reason;
  EXPECT_EQ(whole.rfind(reason.substr(0, reason.find(" …")), 0), 0u) << whole;
  EXPECT_NE(index.find("</a> <span class=\"failed\">FAILED: " + reason + "</span>"), std::string::npos)
      << "the contents do not show the failure";
  fs::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(
    Demo, PlantedFault,
    testing::Values(Plant{"TapCannotBeCreated", "tap.createFails", "local input locked"},
                    Plant{"StreamStartError", "stream.startError", "capture display 2"},
                    Plant{"WallpaperNotRestored", "skip:wallpaper", "desktop pictures restored"}),
    [](const testing::TestParamInfo<Plant> &info) { return std::string(info.param.name); });

} // namespace
