// Texts that enter the desktop (titles, labels, pasteboard, log lines) are
// made well-formed UTF-8 where they enter, so that nothing downstream (the
// JSON writer, pango) meets an ill-formed sequence.
#pragma once

#include <string>
#include <string_view>

namespace headless {

// `text` with one U+FFFD for each maximal ill-formed subsequence.
std::string wellFormedUTF8(std::string_view text);

} // namespace headless
