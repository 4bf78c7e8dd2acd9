// URLs: parsing, file URLs and their paths.
#include "os/workspace.h"

#include <cctype>

namespace os {

namespace {

// The cast matters: isalnum is undefined for negative values, which a plain char can hold.
bool schemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Path bytes kept as they are in a file URL; everything else is escaped.
bool plainPathChar(unsigned char c) {
  return std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const std::string kFilePrefix = "file://";

} // namespace

// Accepts a letter, then scheme characters up to the first colon, then printable ASCII without
// spaces. Other bytes must already be percent-escaped. The text is stored as given.
std::optional<URL> URL::withString(const std::string &text) {
  auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (size_t i = 1; i < colon; ++i)
    if (!schemeChar(text[i])) return std::nullopt;
  for (unsigned char c : text)
    if (c <= ' ' || c >= 0x7f) return std::nullopt;
  return URL(text);
}

URL URL::fileURLWithPath(const std::string &path) {
  static const char *hex = "0123456789ABCDEF";
  std::string text = kFilePrefix;
  for (unsigned char c : path) {
    if (plainPathChar(c)) {
      text += static_cast<char>(c);
    } else {
      text += '%';
      text += hex[c >> 4];
      text += hex[c & 15];
    }
  }
  return URL(text);
}

// Lowercased, so "FILE:" also passes isFileURL.
std::string URL::scheme() const {
  std::string s = text_.substr(0, text_.find(':'));
  for (auto &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool URL::isFileURL() const { return scheme() == "file"; }

std::string URL::path() const {
  if (!isFileURL()) return {};
  std::string rest = text_.substr(text_.find(':') + 1);
  // "file:///p" and "file://localhost/p" carry the path after the host.
  if (rest.starts_with("//")) {
    // The search starts after the two slashes: "///p" finds index 2 (no host), "//localhost/p"
    // skips the host. With no further slash the path is empty.
    auto slash = rest.find('/', 2);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash);
  }
  // Cut before decoding, so an escaped %3F stays in the path as a question mark instead of
  // starting a query.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    int hi, lo;
    // Decodes only a percent sign with two hex digits after it: %41 gives 4 * 16 + 1 = 65, "A".
    // Anything else, such as "%4" at the end, is copied unchanged.
    if (rest[i] == '%' && i + 2 < rest.size() && (hi = hexValue(rest[i + 1])) >= 0 &&
        (lo = hexValue(rest[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += rest[i];
    }
  }
  return out;
}

std::string URL::lastPathComponent() const {
  std::string p = path();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") return p;
  // Without a slash, npos + 1 wraps to 0 and the whole string is returned; "/a/b/" gives "b".
  return p.substr(p.find_last_of('/') + 1);
}

} // namespace os
