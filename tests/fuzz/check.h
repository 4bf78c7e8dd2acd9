// What the fuzz targets share: a property check that ends the process (the
// fuzzer's crash), a folder of the run's own, and a strict UTF-8 reader to
// judge texts by.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz {

inline void require(bool holds, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

// A new folder under $TMPDIR (or /tmp) named `prefix-XXXXXX`, removed again
// when the run exits: libFuzzer ends both its fuzzing and its corpus replay
// through exit(), so every run in the suite leaves nothing behind. A crash
// keeps the folder, with the files that led to it.
inline std::string ownFolder(const char *prefix) {
  static std::string made;
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  require(mkdtemp(name.data()) != nullptr, "a folder of its own");
  made = name.data();
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
  return made;
}

// The length of the well-formed UTF-8 sequence at `s[i]`, or 0 when none
// starts there: no overlong forms, no surrogates, nothing past U+10FFFF.
inline size_t sequenceAt(const std::string &s, size_t i) {
  auto byte = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  auto tail = [&](size_t k) { return byte(k) >= 0x80 && byte(k) <= 0xBF; };
  unsigned c = byte(i);
  if (i >= s.size()) return 0;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return tail(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return byte(i + 1) >= lo && byte(i + 1) <= hi && tail(i + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return byte(i + 1) >= lo && byte(i + 1) <= hi && tail(i + 2) && tail(i + 3) ? 4 : 0;
  }
  return 0;
}

inline bool wellFormed(const std::string &s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = sequenceAt(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

} // namespace fuzz
