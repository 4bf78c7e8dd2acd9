// Texts at the C interface: in, decoded as UTF-8 and copied; out, a fresh
// strdup copy for the host to release with vt_free_string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <unicode/brkiter.h>

namespace vt {

// The longest text taken whole, in bytes: ICU converts at most INT32_MAX
// units at a time, and a text cut short must never pass for the whole.
inline constexpr size_t kLongestText = INT32_MAX;

// The most user-perceived characters a text shown in a label keeps. No label
// is wider than 700 points on one line (the banner) or 1,040 on two (the
// guided panel's footer), and no visible character of the system fonts at
// 11 points or more is narrower than 2.4 points (an apostrophe): at most 434
// can show. Laying out a label costs more than in proportion to its text's
// length, so nothing that cannot show is kept.
inline constexpr size_t kLineCharacters = 512;
// How far a text is read, in bytes, for each character it may keep.
inline constexpr size_t kBytesPerCharacter = 32;
inline constexpr size_t kLineBytes = kLineCharacters * kBytesPerCharacter;

// The text up to the NUL, as well-formed UTF-8: each ill-formed sequence
// becomes one U+FFFD. Null reads as the empty text; a text longer than
// kLongestText bytes as nothing.
std::optional<std::string> textIn(const char *s);
// The same for the `length` bytes at `s` (a NUL among them is taken as a
// character).
std::optional<std::string> textIn(const char *s, size_t length);

// A text for a label, decoded as textIn does and cut to its first
// kLineCharacters user-perceived characters, never inside one; no byte past
// the first kLineBytes (+ 1, to see that there are more) is read, so any
// length costs the same.
std::string lineIn(const char *s);
// The same for the `length` bytes at `s`, cut to `characters` characters
// (and read to kBytesPerCharacter times as many bytes).
std::string lineIn(const char *s, size_t length, size_t characters = kLineCharacters);

// A new iterator over user-perceived characters (grapheme clusters), or null
// when ICU has none. Made under one lock, on any thread: ICU fills its shared
// break rules on first use, and texts are cut on the hosts' threads too.
std::unique_ptr<icu::BreakIterator> characterBreaks();

// A C allocator copy of `text` for the host, cut at an embedded NUL.
char *textOut(const std::string &text);

} // namespace vt
