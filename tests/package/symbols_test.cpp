// libVtNative.so exports exactly the functions that VtNative.h declares.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tree.h"

namespace {

using Names = std::set<std::string>;

// Every vt_ name followed by an opening parenthesis, outside comments.
Names headerPrototypes(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string code = std::regex_replace(text.str(), std::regex(R"(/\*[^*]*\*+([^/*][^*]*\*+)*/|//[^\n]*)"), " ");
  Names names;
  std::regex prototype(R"(\b(vt_\w+)\s*\()");
  for (std::sregex_iterator it(code.begin(), code.end(), prototype), end; it != end; ++it) names.insert((*it)[1]);
  return names;
}

struct Exported {
  Names functions; // defined text symbols
  Names others;    // any other defined dynamic symbol
};

Exported dynamicSymbols(const std::string &library) {
  Exported e;
  auto nm = vt::test::run("nm -D --defined-only '" + library + "'");
  EXPECT_EQ(nm.status, 0) << nm.all;
  std::istringstream lines(nm.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name)) continue;
    (type == "T" ? e.functions : e.others).insert(name.substr(0, name.find('@')));
  }
  return e;
}

std::string list(const Names &names) {
  std::string s;
  for (const auto &n : names) s += (s.empty() ? "" : ", ") + n;
  return s.empty() ? "none" : s;
}

Names minus(const Names &a, const Names &b) {
  Names d;
  for (const auto &n : a)
    if (!b.count(n)) d.insert(n);
  return d;
}

TEST(Symbols, TheLibraryExportsExactlyThe37FunctionsOfTheHeader) {
  auto declared = headerPrototypes(VT_HEADER_PATH);
  EXPECT_EQ(declared.size(), 37u) << "VtNative.h declares: " << list(declared);
  auto exported = dynamicSymbols(VT_LIBRARY_PATH);
  auto missing = minus(declared, exported.functions);
  auto extra = minus(exported.functions, declared);
  EXPECT_TRUE(missing.empty() && extra.empty() && exported.others.empty())
      << "declared in VtNative.h but not exported: " << list(missing) << "\n"
      << "exported functions not in VtNative.h: " << list(extra) << "\n"
      << "other exported symbols: " << list(exported.others);
}

} // namespace
