// The demo host run as a host developer runs it: the whole session must end
// with exit 0 and leave its pages and pictures, and a planted fault must end
// it with a failure that names the step where it showed.
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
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

Run runCommand(const std::string &command) {
  Run run;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

Run runDemo(const fs::path &out, const std::string &options = "") {
  return runCommand(std::string(VT_DEMO_HOST) + " " + options + " '" + out.string() + "' 2>&1");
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
           "vt_capture_start(1, 1 (pointer drawn), …) → 0 (running)",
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

  // Every call of an export that takes codes names them: each call on the
  // page has the shape of its export's named form.
  struct Named {
    const char *call;
    const char *shape;
  };
  const Named kNamed[] = {
      {"vt_input_key(", R"(-?\d+ \(VT_KEY_\w+\), [01] \((down|up)\), \d+ \((VT_FLAG_\w+( \| VT_FLAG_\w+)*|no modifier)\)\))"},
      {"vt_input_mouse(", R"([-\d.]+, [-\d.]+, (0 \(VT_BUTTON_NONE\), -?\d+|[1-3] \(VT_BUTTON_\w+\), [01] \((down|up)\)), -?\d+\))"},
      {"vt_panel_set_status(", R"(&quot;[^\n]*?&quot;, -?\d+ \(VT_STATUS_\w+\)\))"},
      {"vt_capture_start(", R"(\d+, [01] \((pointer drawn|no pointer)\), …\))"},
      {"vt_input_lock(", R"([01] \((lock|unlock)\)\))"},
      {"vt_blank(", R"([01] \((cover|uncover)\)\))"},
      {"vt_wallpaper_hide(", R"([01] \((hide|restore)\)\))"},
      {"vt_panel_set_toggle(", R"([01] \((ONLINE|LAN)\)\))"},
      {"vt_panel_show(", R"([^\n]*, [01] \((with the switch|no switch)\), [01] \((ONLINE|LAN)\), [01] \((with options|no options)\), …\))"},
  };
  for (const auto &n : kNamed) {
    int calls = 0, named = 0;
    for (size_t at = index.find(n.call); at != std::string::npos; at = index.find(n.call, at + 1)) {
      ++calls;
      std::string line = index.substr(at + std::strlen(n.call), index.find('\n', at) - at - std::strlen(n.call));
      if (std::regex_search(line, std::regex(std::string("^") + n.shape)))
        ++named;
      else
        ADD_FAILURE() << n.call << " without the names of its codes: " << line;
    }
    EXPECT_GT(calls, 0) << n.call;
    EXPECT_EQ(named, calls) << n.call;
  }
  for (const char *shown : {"vt_input_key(34 (VT_KEY_I), 1 (down), 131072 (VT_FLAG_SHIFT))",
                            "vt_input_key(4 (VT_KEY_H), 0 (up), 0 (no modifier))",
                            "vt_input_mouse(1800, 300, 2 (VT_BUTTON_RIGHT), 1 (down), 0)",
                            "vt_panel_set_status(&quot;Anfrage verfallen&quot;, 3 (VT_STATUS_RED))"})
    EXPECT_NE(index.find(shown), std::string::npos) << "the page does not show " << shown;
  EXPECT_NE(stepSection(index, "consent allowed").find("No technician's frame yet"), std::string::npos)
      << "the consent step does not say why the technician has no frame";
  // The banner step runs while the screens are blanked; its local views say
  // why they show the notice and not the banner.
  std::string banner = stepSection(index, "banner shown");
  EXPECT_NE(banner.find("local view: the blanking cover lies above every window"), std::string::npos) << banner;

  // A plain click lists no drag, though the injector's release moves to where
  // the pointer is; a drag that moves lists its drags.
  std::string clicks = stepSection(index, "technician's pointer and clicks");
  EXPECT_NE(clicks.find("<td>leftMouseDown</td>"), std::string::npos) << clicks;
  EXPECT_EQ(clicks.find("<td>leftMouseDragged</td>"), std::string::npos) << "a plain click listed as a drag";
  EXPECT_EQ(clicks.find("<td>rightMouseDragged</td>"), std::string::npos) << "a plain click listed as a drag";
  EXPECT_NE(clicks.find("Not listed: 3 moves and drags that left the pointer where it was"), std::string::npos);
  EXPECT_NE(stepSection(index, "technician's drag").find("<td>leftMouseDragged</td>"), std::string::npos);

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

// A failed run's page holds every outcome (ok, FAILED with its reason, not
// run); in Chromium no item of its contents runs into another, its number
// included, at a wide and a narrow window.
TEST(DemoPage, ContentsStayInTheirColumnsForEveryOutcome) {
  auto out = freshFolder("contents");
  auto run = runDemo(out, "--plant stream.startError");
  ASSERT_EQ(run.exitCode, 1) << run.output;
  auto check = runCommand("VT_NODE_MODULES='" VT_NODE_MODULES "' node '" VT_CONTENTS_CHECK "' '" +
                          (out / "index.html").string() + "' 2>&1");
  EXPECT_NE(stepSection(readAll(out / "index.html"), "capture display 2").find("Capture did not start"),
            std::string::npos)
      << "the failed capture step does not say why the technician has no frame";
  if (check.exitCode == 77) GTEST_SKIP() << check.output;
  EXPECT_EQ(check.exitCode, 0) << check.output;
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
