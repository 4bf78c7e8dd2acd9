// Texts at the C interface: in, decoded as UTF-8 and copied; out, a fresh
// strdup copy for the host to release with vt_free_string.
#pragma once

#include <string>

namespace vt {

// The text up to the NUL, as well-formed UTF-8: each ill-formed sequence
// becomes one U+FFFD. Null reads as the empty text.
std::string textIn(const char *s);

// A C allocator copy of `text` for the host, cut at an embedded NUL.
char *textOut(const std::string &text);

} // namespace vt
