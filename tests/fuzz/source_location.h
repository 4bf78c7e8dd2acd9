// Forced into every file of the fuzz build when the compiler is clang 14:
// libstdc++'s <source_location> needs a builtin that clang has only from
// version 15, so std::source_location is made here from the older builtins.
// Function names are then the bare names ("setLevel"), which only changes
// the wording of the desktop's stderr lines in that build.
#pragma once

#include <cstdint>
#include <source_location>

#if !defined(__cpp_lib_source_location)
namespace std {
struct source_location {
  static constexpr source_location current(const char *file = __builtin_FILE(),
                                           const char *function = __builtin_FUNCTION(),
                                           unsigned line = __builtin_LINE()) noexcept {
    source_location here;
    here.file_ = file;
    here.function_ = function;
    here.line_ = line;
    return here;
  }
  constexpr const char *file_name() const noexcept { return file_; }
  constexpr const char *function_name() const noexcept { return function_; }
  constexpr uint_least32_t line() const noexcept { return line_; }
  constexpr uint_least32_t column() const noexcept { return 0; }

private:
  const char *file_ = "";
  const char *function_ = "";
  uint_least32_t line_ = 0;
};
} // namespace std
#endif
