// The demo host: loads libVtNative.so as a real host does (dlopen) and runs
// one whole remote-maintenance session on the headless desktop, from the
// start-up to the panel's quit callback. The main thread runs the library's
// event loop; the connection runs on a host thread.
//
// Usage: demo-host [--keep-going] [--live] [--plant NAME]... OUTPUT_FOLDER
//   --keep-going        runs the steps after a failed one too
//   --live              serves the desktop's live page (its address goes to
//                       stdout), pauses after each step so that a person can
//                       follow, and waits for Ctrl-C at the end
//   --plant FAULT       switches a desktop fault on first (e.g. tap.createFails,
//                       pasteboard.refuse, stream.startError)
//   --plant skip:UNDO   leaves one undo out: unlock, unblank, wallpaper, banner
//                       or capture
// Reads VT_LIBRARY (the libVtNative.so to load instead of the build's).
// Writes OUTPUT_FOLDER/index.html (each step's local view beside the
// technician's captured frame, its log lines and what the desktop delivered),
// session.log, steps/*.png, pictures/ (the generated desktop pictures) and
// home/ (HOME and the desktop's persisted state). Exits 1 naming the first
// step that did not do what it should.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "library.h"
#include "session.h"

namespace fs = std::filesystem;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: demo-host [--keep-going] [--live] [--plant NAME]... OUTPUT_FOLDER\n"
               "  --live             serve the live page (printing its address), step slowly,\n"
               "                     and wait for Ctrl-C at the end\n"
               "  --keep-going       run the steps after a failed one too\n"
               "  --plant FAULT      switch a desktop fault on first (vtos_fault's names in vtos.h)\n"
               "  --plant skip:UNDO  leave one undo out: unlock, unblank, wallpaper, banner or capture\n"
               "environment: VT_LIBRARY (the libVtNative.so to load); HOME, VT_HEADLESS_STATE and\n"
               "VT_DEMO_HOME are set by the demo itself, which also sets the desktop's configuration\n");
  return 2;
}

// The session writes under HOME (the wallpaper hider's support folder) and
// the desktop keeps its pictures in VT_HEADLESS_STATE, both inside the output
// folder. The process starts again with them set, so the desktop sees them
// from its first moment; the first start clears what an earlier run left.
void restartWithHome(const std::string &out, char **argv) {
  std::string home = out + "/home";
  if (const char *child = std::getenv("VT_DEMO_HOME"); child && home == child) return;
  for (const char *old : {"home", "steps", "pictures"}) fs::remove_all(out + "/" + old);
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("VT_HEADLESS_STATE", (home + "/desktop-state.json").c_str(), 1);
  setenv("VT_DEMO_HOME", home.c_str(), 1);
  execv("/proc/self/exe", argv);
  std::perror("demo-host: cannot start again");
  std::exit(2);
}

} // namespace

int main(int argc, char **argv) {
  demo::Options options;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--plant" && i + 1 < argc)
      options.plants.insert(argv[++i]);
    else if (a == "--keep-going")
      options.keepGoing = true;
    else if (a == "--live")
      options.live = true;
    else if (a.rfind("--", 0) == 0 || !out.empty())
      return usage();
    else
      out = a;
  }
  if (out.empty()) return usage();
  fs::create_directories(out);
  options.out = fs::canonical(out).string();
  restartWithHome(options.out, argv);

  const char *library = std::getenv("VT_LIBRARY");
  options.library = library ? library : VT_LIBRARY_PATH;
  std::string error;
  if (!demo::lib().load(options.library, error)) {
    std::fprintf(stderr, "demo-host: %s\n", error.c_str());
    return 1;
  }
  return demo::runSession(options);
}
