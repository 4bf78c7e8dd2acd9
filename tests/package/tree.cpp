/*
 * Runs shell commands and gathers their exit status and text, which the fixture builds on to
 * install the build into a scratch folder before a test and to show what went wrong.
 */
#include "tree.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace vt::test {

Run run(const std::string &command) {
  Run r;
  char errors[] = "/tmp/vtpackage-err-XXXXXX";
  int fd = mkstemp(errors);
  if (fd < 0) return r;
  // popen offers a single pipe, so standard error travels through the temporary file, which is
  // read only after pclose has waited for the command.
  FILE *pipe = popen((command + " 2>" + errors).c_str(), "r");
  if (pipe) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) r.out.append(chunk, n);
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::ifstream err(errors);
  std::stringstream text;
  text << err.rdbuf();
  ::close(fd);
  std::remove(errors);
  r.all = "$ " + command + "\n" + r.out + text.str();
  return r;
}

std::string quoted(const std::filesystem::path &path) { return "'" + path.string() + "'"; }

void InstalledTree::SetUp() {
  char folder[] = "/tmp/vtpackage-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  scratch = folder;
  prefix = scratch / "prefix";
  auto install = run(std::string(VT_CMAKE) + " --install " + quoted(VT_BUILD_DIR) + " --prefix " + quoted(prefix));
  ASSERT_EQ(install.status, 0) << install.all;
  libdir = prefix / VT_INSTALL_LIBDIR;
}

void InstalledTree::TearDown() {
  std::error_code ignored;
  // GoogleTest calls this even when SetUp stopped at a failed assertion, so scratch is still empty
  // if mkdtemp failed.
  if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
}

} // namespace vt::test
