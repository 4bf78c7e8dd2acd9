#include "frame/Text.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <unicode/unistr.h>

#include "VtNative.h"
#include "frame/Export.h"

namespace vt {

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// ICU substitutes U+FFFD for each maximal ill-formed subsequence.
std::string decode(const char *s, size_t length) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s, static_cast<int32_t>(length))).toUTF8String(out);
  return out;
}

} // namespace

std::unique_ptr<icu::BreakIterator> characterBreaks() {
  static std::mutex lock;
  std::lock_guard guard(lock);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  return U_FAILURE(status) ? nullptr : std::move(it);
}

std::optional<std::string> textIn(const char *s) {
  if (!s) return std::string();
  return textIn(s, strnlen(s, kLongestText + 1));
}

std::optional<std::string> textIn(const char *s, size_t length) {
  if (length > kLongestText) return std::nullopt;
  return decode(s, length);
}

std::string lineIn(const char *s) {
  if (!s) return {};
  return lineIn(s, strnlen(s, kLineBytes + 1));
}

std::string lineIn(const char *s, size_t length, size_t characters) {
  const size_t bytes = characters * kBytesPerCharacter;
  const bool more = length > bytes;
  size_t taken = more ? bytes : length;
  // End before a byte that cannot continue a sequence (a sequence has at most
  // three continuation bytes), so that no character is split and the bytes
  // taken decode as they would within the whole.
  for (int back = 0; more && back < 3 && taken > 0 && continuation(s[taken]); ++back) --taken;
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(s, static_cast<int32_t>(taken)));
  // No more code points than characters allowed, and nothing after them:
  // nothing to cut.
  if (!more && static_cast<size_t>(unicode.countChar32()) <= characters) {
    std::string out;
    return unicode.toUTF8String(out);
  }

  auto it = characterBreaks();
  // Ends of the characters kept: when more bytes follow, the last character
  // read may go on past them (a letter and its marks), so it is left out.
  int32_t end = 0, previous = 0;
  size_t kept = 0;
  if (!it) {
    for (int32_t i = 0; i < unicode.length() && kept <= characters; i = unicode.moveIndex32(i, 1), ++kept)
      previous = end, end = unicode.moveIndex32(i, 1);
  } else {
    it->setText(unicode);
    for (int32_t next = it->next(); next != icu::BreakIterator::DONE && kept <= characters; next = it->next())
      previous = end, end = next, ++kept;
  }
  if (kept > characters || (more && end == unicode.length())) end = previous;
  std::string out;
  unicode.tempSubStringBetween(0, end).toUTF8String(out);
  return out;
}

char *textOut(const std::string &text) { return strdup(text.c_str()); }

} // namespace vt

extern "C" void vt_free_string(char *s) noexcept { std::free(s); }
