// The rows text of the panel: label/value pairs, one per line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vt {

struct Row {
  std::string label;
  std::string value;
};

// The most rows kept: they share the rows box's 112 points, and a row less
// than 4 points high shows no legible part of its 12.5-point text.
inline constexpr size_t kMostRows = 28;
// The most characters of a row's label and of its value: the value is 328
// points wide, and no visible character at 12.5 points is narrower than 2.7
// (an apostrophe), so at most 122 can show.
inline constexpr size_t kCellCharacters = 128;

// Splits the text up to its NUL into rows by user-perceived characters: a
// line feed ends a row (a carriage return followed by a line feed is one
// character and ends nothing); empty rows are dropped. In a row, tabs before
// the label are skipped, the first tab after it ends it, and the rest is the
// value. Keeps the first kMostRows rows, each label and value cut to
// kCellCharacters as lineIn cuts a text; nothing after the last row kept is
// read. Null reads as no
// rows.
std::vector<Row> parseRows(const char *text);

} // namespace vt
