#include "app/utf8.h"

#include <algorithm>
#include <climits>

#include <unicode/unistr.h>

#include "app/violations.h"

namespace headless {

std::string wellFormedUTF8(std::string_view text) {
  // ICU takes 32-bit lengths; longer texts are cut rather than misread.
  auto length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length)).toUTF8String(out);
  return out;
}

std::string checkedUTF8(std::string_view text, std::source_location where) {
  std::string out = wellFormedUTF8(text);
  if (out != text) Violations::text().record(callName(where), "ill-formed UTF-8 given to");
  return out;
}

} // namespace headless
