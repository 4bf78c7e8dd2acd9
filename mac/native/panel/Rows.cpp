#include "panel/Rows.h"

#include <cstring>

#include "frame/Text.h"

namespace vt {

// A line feed and a tab are always characters of their own, and only a
// carriage return before it joins a line feed: neither byte occurs inside
// another character, ill-formed bytes included, so the rows are found in the
// bytes and only the parts kept are decoded.
std::vector<Row> parseRows(const char *text) {
  std::vector<Row> rows;
  if (!text) return rows;
  for (const char *p = text; *p && rows.size() < kMostRows;) {
    const char *end = p;
    for (;;) {
      end = std::strchr(end, '\n');
      if (!end) {
        end = p + std::strlen(p);
        break;
      }
      if (end == p || end[-1] != '\r') break;
      ++end; // a CR LF pair, within the row
    }
    if (end > p) {
      const char *label = p;
      while (label < end && *label == '\t') ++label;
      const char *tab = static_cast<const char *>(std::memchr(label, '\t', static_cast<size_t>(end - label)));
      Row row;
      row.label = lineIn(label, static_cast<size_t>((tab ? tab : end) - label), kCellCharacters);
      if (tab) row.value = lineIn(tab + 1, static_cast<size_t>(end - tab - 1), kCellCharacters);
      rows.push_back(std::move(row));
    }
    p = *end ? end + 1 : end;
  }
  return rows;
}

} // namespace vt
