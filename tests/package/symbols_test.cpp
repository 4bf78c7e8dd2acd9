// libVtNative.so exports exactly the functions that VtNative.h declares;
// libVtOS.so exports its vtos_ functions and the os interfaces only.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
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

TEST(Symbols, TheLibraryExportsExactlyTheFunctionsOfTheHeader) {
  auto declared = headerPrototypes(VT_HEADER_PATH);
  EXPECT_EQ(declared.size(), 41u) << "VtNative.h declares: " << list(declared);
  auto exported = dynamicSymbols(VT_LIBRARY_PATH);
  auto missing = minus(declared, exported.functions);
  auto extra = minus(exported.functions, declared);
  EXPECT_TRUE(missing.empty() && extra.empty() && exported.others.empty())
      << "declared in VtNative.h but not exported: " << list(missing) << "\n"
      << "exported functions not in VtNative.h: " << list(extra) << "\n"
      << "other exported symbols: " << list(exported.others);
}

// Every defined dynamic symbol of libVtOS.so, demangled, that is neither a
// vtos_ function nor of the os interfaces (their classes' vtables and type
// information count as theirs), or that belongs to the private
// implementation behind an interface (os::...::Impl).
Names foreignSymbols(const std::string &library) {
  auto nm = vt::test::run("nm -D --defined-only -C '" + library + "'");
  EXPECT_EQ(nm.status, 0) << nm.all;
  std::regex ours(R"(^(vtos_\w+|os::.*|(typeinfo|typeinfo name|vtable|VTT|guard variable) for os::.*)$)");
  Names foreign;
  std::istringstream lines(nm.out);
  std::string line;
  size_t symbols = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type)) continue;
    std::getline(fields >> std::ws, name);
    ++symbols;
    name = name.substr(0, name.find('@'));
    if (!std::regex_match(name, ours) || name.find("::Impl::") != std::string::npos) foreign.insert(name);
  }
  EXPECT_GT(symbols, 16u) << "nm listed too few symbols of " << library;
  return foreign;
}

TEST(Symbols, TheDesktopExportsItsControlFunctionsAndTheOsInterfacesOnly) {
  auto foreign = foreignSymbols(VT_OS_LIBRARY_PATH);
  EXPECT_TRUE(foreign.empty()) << foreign.size() << " other exported symbols, such as:\n"
                               << list(Names(foreign.begin(), std::next(foreign.begin(), std::min<size_t>(
                                                                         foreign.size(), 10))));
}

} // namespace
