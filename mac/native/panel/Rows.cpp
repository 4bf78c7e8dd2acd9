#include "panel/Rows.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace vt {

namespace {

// The text as user-perceived characters, each as UTF-8.
std::vector<std::string> characters(const std::string &text) {
  auto unicode = icu::UnicodeString::fromUTF8(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  std::vector<std::string> out;
  if (U_FAILURE(status) || !it) {
    // Without a break iterator, bytes: rows and cells still split, only a
    // CR LF pair is not kept together.
    for (char c : text) out.emplace_back(1, c);
    return out;
  }
  it->setText(unicode);
  for (int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    std::string piece;
    unicode.tempSubStringBetween(start, end).toUTF8String(piece);
    out.push_back(std::move(piece));
  }
  return out;
}

Row cut(const std::vector<std::string> &row) {
  Row out;
  size_t i = 0;
  while (i < row.size() && row[i] == "\t") ++i;
  for (; i < row.size() && row[i] != "\t"; ++i) out.label += row[i];
  for (++i; i < row.size(); ++i) out.value += row[i];
  return out;
}

} // namespace

std::vector<Row> parseRows(const std::string &text) {
  std::vector<Row> rows;
  std::vector<std::string> row;
  for (auto &c : characters(text)) {
    if (c != "\n") {
      row.push_back(std::move(c));
      continue;
    }
    if (!row.empty()) rows.push_back(cut(row));
    row.clear();
  }
  if (!row.empty()) rows.push_back(cut(row));
  return rows;
}

} // namespace vt
