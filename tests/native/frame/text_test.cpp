// Texts across the C interface.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "VtNative.h"
#include "frame/Text.h"

namespace {

// A std::string rather than a literal pointer, so that the cases can join it to literals with +.
const std::string R = "\xEF\xBF\xBD"; // U+FFFD

struct Case {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char *name;
  std::string in;
  std::string out;
};

class TextIn : public ::testing::TestWithParam<Case> {};

TEST_P(TextIn, EachIllFormedSequenceBecomesOneReplacementCharacter) {
  EXPECT_EQ(vt::textIn(GetParam().in.c_str()), GetParam().out);
}

// A cut-off sequence that began well gives one replacement: E2 82 before z is a valid start, so
// both bytes become one R and z is kept. Where the second byte is not allowed after the first,
// each byte counts by itself: 80 may not follow E0, so E0 80 AF gives three. The same holds for
// surrogates (ED A0) and for values above U+10FFFF (F4 90).
INSTANTIATE_TEST_SUITE_P(
    Sequences, TextIn,
    ::testing::Values(Case{"valid", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
                      Case{"empty", "", ""},
                      Case{"lone_continuation", "a\x80z", "a" + R + "z"},
                      Case{"two_continuations", "\x80\xBF", R + R},
                      Case{"truncated_two_byte_at_end", "a\xC3", "a" + R},
                      Case{"truncated_three_byte", "\xE2\x82z", R + "z"},
                      Case{"truncated_four_byte", "\xF0\x9F\x98z", R + "z"},
                      Case{"overlong_two_byte", "\xC0\xAF", R + R},
                      Case{"overlong_three_byte", "\xE0\x80\xAF", R + R + R},
                      Case{"overlong_four_byte", "\xF0\x80\x80\xAF", R + R + R + R},
                      Case{"surrogate_high", "\xED\xA0\x80", R + R + R},
                      Case{"surrogate_low", "\xED\xBF\xBF", R + R + R},
                      Case{"above_max", "\xF4\x90\x80\x80", R + R + R + R},
                      Case{"byte_F5", "\xF5", R},
                      Case{"byte_FE_FF", "\xFE\xFF", R + R},
                      Case{"byte_FF_then_valid", "\xFF\xC3\xA4", R + "\xC3\xA4"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextIn, IsCopiedSoTheCallerMayReuseItsBuffer) {
  char buffer[] = "Fernwartung";
  std::string copy = vt::textIn(buffer);
  // Overwrites the letters but not the terminator, so buffer stays a valid C string.
  std::memset(buffer, 'x', sizeof buffer - 1);
  EXPECT_EQ(copy, "Fernwartung");
}

// The value holds five bytes, but a C string ends at the first NUL, so the caller sees only "ab".
TEST(TextOut, IsAFreshCopyCutAtAnEmbeddedNul) {
  std::string value("ab\0cd", 5);
  char *out = vt::textOut(value);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "ab");
  // Cast to void pointers so that addresses are compared and printed, not text.
  EXPECT_NE(static_cast<const void *>(out), static_cast<const void *>(value.data()));
  vt_free_string(out);
}

// Callers rely on this when they free a result without checking it for null first.
TEST(TextOut, FreeStringOfNullIsHarmless) { vt_free_string(nullptr); }

} // namespace
