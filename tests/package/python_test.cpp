// The Python package as a host installs it: beside the libraries of the
// prefix, with nothing from the build tree, running its own tests and the
// host example.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tree.h"

namespace {

namespace fs = std::filesystem;
using vt::test::InstalledTree;
using vt::test::quoted;
using vt::test::run;

// The prefix's package only: no variable that points elsewhere.
std::string python(const fs::path &libdir) {
  return std::string("env -u VTNATIVE_LIBDIR -u VTNATIVE_INCLUDE PYTHONDONTWRITEBYTECODE=1 ") + VT_PYTHON_RUNTIME +
         " PYTHONPATH=" + quoted(libdir / "python") + " " + quoted(VT_PYTHON);
}

TEST_F(InstalledTree, PythonPackageLoadsTheLibrariesBesideIt) {
  ASSERT_TRUE(fs::is_regular_file(libdir / "python" / "vtnative" / "__init__.py"));
  auto where = run(python(libdir) + " -c 'import vtnative; print(vtnative.LIBDIR); print(vtnative.__file__)'");
  ASSERT_EQ(where.status, 0) << where.all;
  EXPECT_EQ(where.out, libdir.string() + "\n" + (libdir / "python" / "vtnative" / "__init__.py").string() + "\n")
      << where.all;
}

TEST_F(InstalledTree, PythonTestsAndTheHostExamplePass) {
  fs::path source(VT_SOURCE_DIR);
  auto tests = run("cd " + quoted(scratch) + " && " + python(libdir) + " -m pytest -q -p no:cacheprovider " +
                   quoted(source / "python" / "tests") + " " +
                   quoted(source / "examples" / "embed" / "desktop_check.py"));
  EXPECT_EQ(tests.status, 0) << tests.all;
  EXPECT_NE(tests.out.find(" passed"), std::string::npos) << tests.all;
}

} // namespace
