// The rows text: rows split at line feeds by user-perceived characters, each
// row cut once into a label and a value at the first tab after the label.
#include <gtest/gtest.h>

#include "panel/Rows.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

Rows parse(const std::string &text) {
  Rows out;
  for (auto &row : vt::parseRows(text.c_str())) out.emplace_back(row.label, row.value);
  return out;
}

TEST(RowsText, SplitsRowsAndCutsEachOnce) {
  const std::pair<std::string, Rows> table[] = {
      {"Version\t2.4\nMode\tLAN", {{"Version", "2.4"}, {"Mode", "LAN"}}},
      {"Name\tA\tB", {{"Name", "A\tB"}}},
      {"\tX", {{"X", ""}}},
      {"\t\tX\tY\tZ", {{"X", "Y\tZ"}}},
      {"\n\nKey\n", {{"Key", ""}}},
      {"A\t\tB", {{"A", "\tB"}}},
      {"\t\t", {{"", ""}}},
      {"A\n\t\nB", {{"A", ""}, {"", ""}, {"B", ""}}},
      {"A\tB\r\nC\tD", {{"A", "B\r\nC\tD"}}},
      {"A\r\n\nB", {{"A\r\n", ""}, {"B", ""}}},
      {"A\rB\nC", {{"A\rB", ""}, {"C", ""}}},
      {"Stra\u00dfe\tna\u0308he\ne\u0301\t\u2603", {{"Stra\u00dfe", "na\u0308he"}, {"e\u0301", "\u2603"}}},
      {"", {}},
      {"\n\n\n", {}},
  };
  for (const auto &[text, rows] : table) EXPECT_EQ(parse(text), rows) << testing::PrintToString(text);
}

} // namespace
