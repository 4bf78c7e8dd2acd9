// The rows text of the panel: label/value pairs, one per line.
#pragma once

#include <string>
#include <vector>

namespace vt {

struct Row {
  std::string label;
  std::string value;
};

// Splits `text` by user-perceived characters: a line feed ends a row (a
// carriage return followed by a line feed is one character and ends
// nothing); empty rows are dropped. In a row, tabs before the label are
// skipped, the first tab after it ends it, and the rest is the value.
std::vector<Row> parseRows(const std::string &text);

} // namespace vt
