#include "app/utf8.h"

#include <algorithm>
#include <climits>

#include <unicode/unistr.h>

namespace headless {

std::string wellFormedUTF8(std::string_view text) {
  // ICU takes 32-bit lengths; longer texts are cut rather than misread.
  auto length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length)).toUTF8String(out);
  return out;
}

} // namespace headless
