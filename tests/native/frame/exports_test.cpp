// The library's dynamic interface: exactly the functions of the header.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> headerFunctions() {
  std::ifstream in(VT_HEADER_PATH);
  std::stringstream text;
  text << in.rdbuf();
  // Each declaration starts with VT_EXPORT; its name is the vt_ word right
  // before the first parenthesis (the macro's own definition has none).
  std::set<std::string> names;
  std::string s = text.str();
  for (size_t at = s.find("VT_EXPORT "); at != std::string::npos; at = s.find("VT_EXPORT ", at + 1)) {
    size_t end = s.find('(', at);
    if (end == std::string::npos) break;
    // Searches backwards from the parenthesis for a space or star, so "VT_EXPORT char *vt_x("
    // gives "vt_x" with the star left out.
    size_t name = s.find_last_of(" *", end) + 1;
    // Other words before a parenthesis are passed over, and the set keeps a repeated name once.
    if (s.compare(name, 3, "vt_") == 0) names.insert(s.substr(name, end - name));
  }
  return names;
}

std::set<std::string> exportedSymbols() {
  std::set<std::string> names;
  std::string command = std::string("nm -D --defined-only ") + VT_LIBRARY_PATH;
  FILE *pipe = popen(command.c_str(), "r");
  // An empty set stands for failure here; the test asserts that the set is not empty, so a missing
  // nm cannot pass as a library without stray exports.
  if (!pipe) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    // Expects address, type and name; a line with fewer fields is skipped.
    if (fields >> address >> type >> name) names.insert(name);
  }
  pclose(pipe);
  return names;
}

TEST(Exports, TheHeaderDeclaresTheWholeInterface) { EXPECT_EQ(headerFunctions().size(), 41u); }

// The loop goes from the library to the header: each exported name must be declared, apart from
// the linker's own symbols. The two checks at the end go the other way, for two functions that
// must be present.
TEST(Exports, TheLibraryExportsOnlyFunctionsOfTheHeader) {
  auto declared = headerFunctions();
  auto exported = exportedSymbols();
  ASSERT_FALSE(exported.empty()) << "nm found no symbols in " << VT_LIBRARY_PATH;
  const std::set<std::string> linkerSymbols = {"_init", "_fini", "_edata", "_end", "__bss_start"};
  for (const auto &name : exported) {
    if (linkerSymbols.count(name)) continue;
    EXPECT_TRUE(declared.count(name)) << name << " is exported but is not a function of the header";
  }
  EXPECT_TRUE(exported.count("vt_free_string"));
  EXPECT_TRUE(exported.count("vt_screen_geometry"));
}

} // namespace
