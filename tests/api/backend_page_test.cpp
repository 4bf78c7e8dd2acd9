// The backend page (docs/macos-backend.md) against the code: every os:: name
// that the library's sources use falls under one of its rows, and each row
// names something the service headers declare. And each service header opens
// with its contract.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kNative = fs::path(VT_HEADER_PATH).parent_path(); // mac/native
// Two levels above kNative. Constants in one source file are initialized in the order they are
// written, so kNative must stay above kRoot, and kRoot above kHeaders.
const fs::path kRoot = kNative.parent_path().parent_path();
const fs::path kHeaders = kRoot / "os" / "include" / "os";

// A file that can't be opened gives an empty string, not an error. Callers notice it only because
// their counts or matches then fail.
std::string read(const fs::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text with comments and string and character literals blanked, so that
// only names in code count.
std::string codeOnly(const std::string &text) {
  // One pass from left to right, so a quote inside a comment or a // inside a string is skipped
  // with whatever encloses it. The raw string test must come before the plain quote test, or a
  // quote inside the raw text would end the literal early.
  std::string out;
  size_t i = 0, n = text.size();
  while (i < n) {
    if (text.compare(i, 2, "//") == 0) {
      while (i < n && text[i] != '\n') ++i;
    } else if (text.compare(i, 2, "/*") == 0) {
      size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
      // A space takes the comment's place, so that the words on either side don't join into one
      // name.
      out += ' ';
    } else if (text.compare(i, 3, "R\"(") == 0) {
      size_t end = text.find(")\"", i + 3);
      i = end == std::string::npos ? n : end + 2;
      out += "\"\"";
    } else if (text[i] == '"' || text[i] == '\'') {
      char quote = text[i++];
      while (i < n && text[i] != quote) i += text[i] == '\\' ? 2 : 1;
      ++i;
      out += "\"\"";
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Throws if the folder doesn't exist. The order of the files is unspecified.
std::vector<fs::path> sources(const fs::path &folder) {
  std::vector<fs::path> found;
  for (const auto &entry : fs::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h") found.push_back(entry.path());
  return found;
}

// The namespaces the headers declare (os::capture, os::events, ...).
std::set<std::string> headerNamespaces() {
  std::set<std::string> found;
  // Matches only a single level below os with the brace on the same line, as in "namespace
  // os::capture {".
  static const std::regex declared(R"(namespace (os::\w+) \{)");
  for (const auto &header : sources(kHeaders)) {
    std::string code = codeOnly(read(header));
    for (std::sregex_iterator it(code.begin(), code.end(), declared), end; it != end; ++it) found.insert((*it)[1]);
  }
  return found;
}

// Every os:: name in the library's code, with namespace aliases
// (`namespace cap = os::capture;`) spelled out, and where it is used first.
std::map<std::string, std::string> usedNames() {
  std::map<std::string, std::string> found;
  static const std::regex alias(R"(namespace\s+(\w+)\s*=\s*(os(?:::\w+)+)\s*;)");
  for (const auto &source : sources(kNative)) {
    std::string code = codeOnly(read(source));
    // os stands as its own alias, so names written in full go through the same loop. The map is
    // rebuilt for each source, as an alias holds only in the file that declares it.
    std::map<std::string, std::string> aliases{{"os", "os"}};
    for (std::sregex_iterator it(code.begin(), code.end(), alias), end; it != end; ++it) aliases[(*it)[1]] = (*it)[2];
    for (const auto &[shortName, target] : aliases) {
      // The first group keeps cap from matching inside recap::x or other::cap::x. With cap set to
      // os::capture, cap::Stream::open is recorded as os::capture plus ::Stream::open. An alias
      // declaration itself also records the bare os::capture, which the test drops as a namespace.
      std::regex use("(^|[^\\w:])(" + shortName + ")((?:::\\w+)+)");
      for (std::sregex_iterator it(code.begin(), code.end(), use), end; it != end; ++it)
        found.emplace(target + (*it)[3].str(), fs::relative(source, kRoot).string());
    }
  }
  return found;
}

// The page's rows: the first backticked name of each table row's first cell.
std::vector<std::string> pageRows() {
  std::vector<std::string> rows;
  // The closing backtick must directly follow the name, so heading and separator lines, and cells
  // with other text in the backticks, yield no row.
  static const std::regex row(R"(^\| `(os::[\w:]+)`)");
  std::istringstream page(read(kRoot / "docs" / "macos-backend.md"));
  for (std::string line; std::getline(page, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row)) rows.push_back(m[1]);
  }
  return rows;
}

// A row also covers the members below it. Adding "::" before comparing lets os::capture::Stream
// cover os::capture::Stream::open but not os::capture::StreamInfo.
bool coveredBy(const std::string &name, const std::vector<std::string> &rows) {
  for (const auto &row : rows)
    if (name == row || name.rfind(row + "::", 0) == 0) return true;
  return false;
}

TEST(BackendPage, HasARowForEveryNameTheLibraryUses) {
  auto rows = pageRows();
  ASSERT_GT(rows.size(), 50u) << "the page's tables were not found";
  auto namespaces = headerNamespaces();
  auto used = usedNames();
  // Without this, an empty result would leave nothing missing and the test would pass without
  // checking anything.
  ASSERT_GT(used.size(), 50u) << "the library's sources were not found";
  std::string missing;
  for (const auto &[name, where] : used)
    if (!namespaces.count(name) && !coveredBy(name, rows)) missing += "\n  " + name + " (" + where + ")";
  EXPECT_TRUE(missing.empty()) << "docs/macos-backend.md has no row for:" << missing;
}

TEST(BackendPage, RowsNameWhatTheHeadersDeclareOnceEach) {
  auto namespaces = headerNamespaces();
  std::string declared;
  // Comments are blanked first, so a name that a header merely mentions doesn't count as declared.
  for (const auto &header : sources(kHeaders)) declared += codeOnly(read(header));
  std::set<std::string> seen;
  for (const auto &row : pageRows()) {
    EXPECT_TRUE(seen.insert(row).second) << row << " has two rows";
    EXPECT_FALSE(namespaces.count(row)) << row << " is a namespace: name what in it the row maps";
    // Headers open namespaces around their declarations, so the full name needn't appear in them
    // as text. Only the last part is sought, as a whole word in any header: Stream for
    // os::capture::Stream.
    std::string last = row.substr(row.rfind("::") + 2);
    EXPECT_TRUE(std::regex_search(declared, std::regex("\\b" + last + "\\b"))) << row << " is declared nowhere";
  }
}

TEST(ServiceHeaders, EachOpensWithItsContract) {
  static const std::regex contract(
      R"(^(//[^\n]*\n)*// Threads: [^\n]*\n(//[^\n]*\n)*// Failures: [^\n]*\n(//[^\n]*\n)*// Ownership: [^\n]*\n)"
      R"((//[^\n]*\n)*// Exceptions: [^\n]*\n(//[^\n]*\n)*#pragma once)");
  auto headers = sources(kHeaders);
  ASSERT_GT(headers.size(), 10u);
  for (const auto &header : headers)
    EXPECT_TRUE(std::regex_search(read(header), contract))
        << header.filename() << " does not open with Threads, Failures, Ownership and Exceptions";
}

} // namespace
