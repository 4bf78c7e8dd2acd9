// The panel's rows text: any bytes split into rows as a plain reading of the
// rule says. A line feed and a tab are always characters of their own, and
// only a carriage return before it joins a line feed, so bytes suffice for
// the reading once the text is well-formed.
#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "frame/Text.h"
#include "panel/Rows.h"

namespace {

std::vector<vt::Row> plainReading(const std::string &text) {
  std::vector<vt::Row> rows;
  auto add = [&](const std::string &line) {
    if (line.empty()) return;
    size_t start = line.find_first_not_of('\t');
    vt::Row row;
    if (start != std::string::npos) {
      size_t tab = line.find('\t', start);
      row.label = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
      if (tab != std::string::npos) row.value = line.substr(tab + 1);
    }
    rows.push_back(row);
  };
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      add(line);
      line.clear();
    } else {
      line += text[i];
    }
  }
  add(line);
  return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The host passes a C string: what the library sees ends at the first NUL.
  std::string text(reinterpret_cast<const char *>(data), size);
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  auto rows = vt::parseRows(text.c_str());
  // Ill-formed sequences read as U+FFFD, as everywhere else.
  std::string readable;
  icu::UnicodeString::fromUTF8(text).toUTF8String(readable);
  auto expected = plainReading(readable);
  if (expected.size() > vt::kMostRows) expected.resize(vt::kMostRows);
  fuzz::require(rows.size() == expected.size(), "as many rows as the plain reading, at most kMostRows");
  // A cell is cut only past kCellCharacters characters, and then to the
  // start of itself; one no longer in bytes is whole.
  auto same = [](const std::string &got, const std::string &whole) {
    return whole.size() <= vt::kCellCharacters ? got == whole : whole.compare(0, got.size(), got) == 0;
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    fuzz::require(same(rows[i].label, expected[i].label), "each label as the plain reading");
    fuzz::require(same(rows[i].value, expected[i].value), "each value as the plain reading");
    fuzz::require(fuzz::wellFormed(rows[i].label) && fuzz::wellFormed(rows[i].value), "rows are well-formed UTF-8");
  }
  return 0;
}
