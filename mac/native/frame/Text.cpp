/*
 * Converts text at the C boundary: incoming bytes are repaired into an owned string, and outgoing
 * text is duplicated with strdup, which is why vt_free_string releases it with free.
 */
#include "frame/Text.h"

#include <cstdlib>
#include <cstring>

#include <unicode/unistr.h>

#include "VtNative.h"
#include "frame/Export.h"

namespace vt {

std::string textIn(const char *s) {
  if (!s) return {};
  // ICU substitutes U+FFFD for each maximal ill-formed subsequence.
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s, static_cast<int32_t>(std::strlen(s)))).toUTF8String(out);
  return out;
}

char *textOut(const std::string &text) { return strdup(text.c_str()); }

} // namespace vt

extern "C" void vt_free_string(char *s) noexcept { std::free(s); }
