// Texts across the C interface.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "VtNative.h"
#include "frame/Text.h"

namespace {

// A std::string rather than a literal pointer, so that the cases can join it to literals with +.
const std::string R = "\xEF\xBF\xBD"; // U+FFFD

struct Case {
  const char *name;
  std::string in;
  std::string out;
};

class TextIn : public ::testing::TestWithParam<Case> {};

TEST_P(TextIn, EachIllFormedSequenceBecomesOneReplacementCharacter) {
  EXPECT_EQ(vt::textIn(GetParam().in.c_str()).value_or("<none>"), GetParam().out);
  EXPECT_EQ(vt::lineIn(GetParam().in.c_str()), GetParam().out);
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
  std::string copy = vt::textIn(buffer).value_or("<none>");
  std::memset(buffer, 'x', sizeof buffer - 1);
  EXPECT_EQ(copy, "Fernwartung");
}

// `n` times `piece`.
std::string times(size_t n, const std::string &piece) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

struct LineCase {
  const char *name;
  std::string in;
  std::string out;
};

void PrintTo(const LineCase &c, std::ostream *out) { *out << c.name; }

class LineIn : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineIn, KeepsTheFirstCharactersThatALabelCanShowAndSplitsNone) {
  EXPECT_EQ(vt::lineIn(GetParam().in.c_str()), GetParam().out);
  EXPECT_EQ(vt::lineIn(GetParam().in.data(), GetParam().in.size()), GetParam().out);
}

const std::string kAcute = "\xCC\x81";     // U+0301, joins the letter before it
const std::string kHarpoon = "\xE2\x83\x90"; // U+20D0, the same in three bytes
const size_t kMax = vt::kLineCharacters;

// A letter with 15 three-byte marks is one character of 46 bytes: the bytes
// read end inside its 1,425th, within one of its marks.
const std::string kMarked = "a" + times(15, kHarpoon);

INSTANTIATE_TEST_SUITE_P(
    Lengths, LineIn,
    ::testing::Values(LineCase{"short", "Sitzung", "Sitzung"},
                      LineCase{"at_the_limit", std::string(kMax, 'a'), std::string(kMax, 'a')},
                      LineCase{"past_the_limit", std::string(kMax + 1, 'a'), std::string(kMax, 'a')},
                      LineCase{"a_letter_and_its_mark_stay_together", std::string(kMax - 1, 'a') + times(2, "e" + kAcute),
                               std::string(kMax - 1, 'a') + "e" + kAcute},
                      LineCase{"four_byte_characters", times(kMax + 5, "\xF0\x9F\x98\x80"), times(kMax, "\xF0\x9F\x98\x80")},
                      LineCase{"crlf_is_one_character", std::string(kMax - 1, 'a') + "\r\nb", std::string(kMax - 1, 'a') + "\r\n"},
                      LineCase{"bytes_end_inside_a_character", times(2000, kMarked), times(vt::kLineBytes / 46, kMarked)},
                      LineCase{"ill_formed_past_the_limit", times(kMax + 1, "\xFF"), times(kMax, R)}),
    [](const auto &info) { return std::string(info.param.name); });

// A text with no NUL in reach ends in a page that cannot be read: a line
// reads at most the bytes it needs, whatever the text's length.
TEST(LineIn, ReadsNoFurtherThanItsByteLimit) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t readable = (vt::kLineBytes + 1 + page - 1) / page * page;
  auto *base = static_cast<char *>(mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  ASSERT_EQ(mprotect(base + readable, page, PROT_NONE), 0);
  char *text = base + readable - (vt::kLineBytes + 1);
  std::memset(text, 'a', vt::kLineBytes + 1); // and no NUL before the guard page
  EXPECT_EQ(vt::lineIn(text), std::string(kMax, 'a'));
  munmap(base, readable + page);
}

TEST(TextIn, ATextLongerThanTheConversionTakesIsRefusedNotCut) {
  const char text[] = "Fernwartung";
  EXPECT_EQ(vt::textIn(text, vt::kLongestText + 1), std::nullopt);
  EXPECT_EQ(vt::textIn(text, (size_t{1} << 32) + 5), std::nullopt) << "as 5 bytes once";
  EXPECT_EQ(vt::textIn(text, 4).value_or("<none>"), "Fern");
  EXPECT_EQ(vt::textIn(nullptr).value_or("<none>"), "");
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
