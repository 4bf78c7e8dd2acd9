// Texts entering through the C interface: whatever the bytes, the library
// keeps well-formed UTF-8 without NULs, and keeps well-formed text unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check.h"
#include "frame/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The host passes a C string: what the library sees ends at the first NUL.
  std::string bytes(reinterpret_cast<const char *>(data), size);
  std::string seen = bytes.substr(0, bytes.find('\0'));
  std::string in = vt::textIn(bytes.c_str()).value();
  fuzz::require(fuzz::wellFormed(in), "textIn gives well-formed UTF-8");
  fuzz::require(in.find('\0') == std::string::npos, "textIn gives no NUL");
  // At most one U+FFFD (3 bytes) for each byte taken in.
  fuzz::require(in.size() <= 3 * seen.size(), "textIn gives at most one replacement per byte");
  if (fuzz::wellFormed(seen)) fuzz::require(in == seen, "well-formed text passes unchanged");
  fuzz::require(vt::textIn(in.c_str()) == in, "a converted text converts to itself");
  // A label's text is the start of the whole, cut only past its limit.
  std::string line = vt::lineIn(bytes.c_str());
  fuzz::require(in.compare(0, line.size(), line) == 0, "lineIn gives the start of textIn");
  if (in.size() <= vt::kLineCharacters) fuzz::require(line == in, "a short text is a whole line");

  char *out = vt::textOut(in);
  fuzz::require(out && std::strcmp(out, in.c_str()) == 0, "textOut copies the text");
  std::free(out);
  return 0;
}
