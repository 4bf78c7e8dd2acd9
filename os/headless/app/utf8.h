// Texts that enter the desktop (titles, labels, pasteboard, log lines) are
// made well-formed UTF-8 where they enter, so that nothing downstream (the
// JSON writer, pango) meets an ill-formed sequence.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace headless {

// `text` with one U+FFFD for each maximal ill-formed subsequence.
std::string wellFormedUTF8(std::string_view text);

// The same for a text handed to one of the desktop's services, which on the
// real platform only ever receive well-formed strings: an ill-formed one is
// repaired all the same, and counted against the call `where` lies in.
std::string checkedUTF8(std::string_view text, std::source_location where = std::source_location::current());

} // namespace headless
