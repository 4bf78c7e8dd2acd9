// The clipboard exports over the general pasteboard.
#include <gtest/gtest.h>

#include <string>

#include "VtNative.h"
#include "os/pasteboard.h"
#include "support/host.h"
#include "support/hugetext.h"
#include "vtos.h"

namespace {

// vt_clipboard_get as a value; "<null>" for no text.
std::string clipboardText() {
  char *text = vt_clipboard_get();
  std::string out = text ? text : "<null>";
  // The text is copied before the free, since the returned buffer belongs to the caller. A null
  // result is passed on as well, which vt_free_string accepts.
  vt_free_string(text);
  return out;
}

struct RoundTrip {
  const char *in;
  const char *out;
};

class ClipboardRoundTrip : public testing::TestWithParam<RoundTrip> {};

// The count is read before the set, so the test needs only a rise and not a fixed step. Comparing
// it with the general pasteboard's own count shows that the export reads that same pasteboard.
TEST_P(ClipboardRoundTrip, TheTextSetComesBack) {
  int64_t before = vt_clipboard_changecount();
  ASSERT_EQ(vt_clipboard_set(GetParam().in), 0);
  EXPECT_GT(vt_clipboard_changecount(), before);
  EXPECT_EQ(vt_clipboard_changecount(), os::Pasteboard::generalPasteboard()->changeCount());
  EXPECT_EQ(clipboardText(), GetParam().out);
}

// The empty text must come back as "" and not as "<null>". In the last case the lead byte c3 has
// no continuation and ff is never valid, so each becomes U+FFFD (ef bf bd) while a and b survive.
// The literals are split because b is a hex digit and would otherwise join the escape.
INSTANTIATE_TEST_SUITE_P(Texts, ClipboardRoundTrip,
                         testing::Values(RoundTrip{"Passwort: 12 34 56", "Passwort: 12 34 56"},
                                         RoundTrip{"Grüße, 世界 🙂\nZeile 2", "Grüße, 世界 🙂\nZeile 2"},
                                         RoundTrip{"", ""},
                                         RoundTrip{"a\xc3" "b\xff", "a\xef\xbf\xbd" "b\xef\xbf\xbd"}));

TEST(Clipboard, SettingReplacesWhateverThePasteboardHeld) {
  ASSERT_EQ(vtos_pasteboard_put_image(), 0);
  ASSERT_EQ(vt_clipboard_set("text"), 0);
  // Comparing the whole list, not just looking for the string type, proves that the image is gone.
  EXPECT_EQ(os::Pasteboard::generalPasteboard()->types(), std::vector<std::string>{os::Pasteboard::typeString});
}

TEST(Clipboard, APasteboardWithoutPlainTextGivesNull) {
  os::Pasteboard::generalPasteboard()->clearContents();
  EXPECT_EQ(clipboardText(), "<null>");
  ASSERT_EQ(vt_clipboard_set("text"), 0);
  ASSERT_EQ(vtos_pasteboard_put_image(), 0);
  EXPECT_EQ(clipboardText(), "<null>");
}

TEST(Clipboard, ARefusedTextGivesMinusOneAndLeavesThePasteboardEmpty) {
  ASSERT_EQ(vt_clipboard_set("old"), 0);
  int64_t before = vt_clipboard_changecount();
  ASSERT_EQ(vtos_fault("pasteboard.refuse", 1, 0), 0);
  EXPECT_EQ(vt_clipboard_set("new"), -1);
  // The old text is lost too, because the pasteboard is cleared before the write that gets
  // refused.
  EXPECT_EQ(clipboardText(), "<null>");
  EXPECT_TRUE(os::Pasteboard::generalPasteboard()->types().empty());
  EXPECT_EQ(vt_clipboard_changecount(), before + 1); // the clear happened
}

// Texts the conversion cannot take whole (more than 2^31 - 1 bytes) are
// refused before the pasteboard changes, never stored cut to a length's low
// 32 bits. Each is mapped, not allocated: 16 MB of memory.
TEST(Clipboard, ATextTooLongToTakeWholeIsRefusedAndThePasteboardKept) {
  if (vt::test::threadSanitizer()) GTEST_SKIP() << "ThreadSanitizer cannot read gigabytes";
  for (size_t length : {(size_t{1} << 31) + 16, (size_t{1} << 32) + 5}) {
    vt::test::HugeText text(length);
    if (!text.valid()) GTEST_SKIP() << "no room to map " << length << " bytes here";
    ASSERT_EQ(vt_clipboard_set("old"), 0);
    int64_t before = vt_clipboard_changecount();
    EXPECT_EQ(vt_clipboard_set(text.c_str()), VT_CLIPBOARD_REFUSED) << length << " bytes";
    EXPECT_EQ(clipboardText(), "old") << length << " bytes";
    EXPECT_EQ(vt_clipboard_changecount(), before) << length << " bytes";
  }
}

int64_t promptsTotal() { return vt::test::stateJson()["promptsTotal"]; }

// The count moves once per set (the clear that takes the pasteboard over),
// so a host that reads it right after its own set recognises its write.
TEST(Clipboard, ASetMovesTheCountOnceAndAnotherApplicationsCopyAgain) {
  ASSERT_EQ(vt_clipboard_set("eins"), 0);
  int64_t mine = vt_clipboard_changecount();
  ASSERT_EQ(vt_clipboard_set("zwei"), 0);
  EXPECT_EQ(vt_clipboard_changecount(), mine + 1);
  ASSERT_EQ(vtos_pasteboard_put_image(), 0);
  EXPECT_EQ(vt_clipboard_changecount(), mine + 2);
}

// Each read may ask the person at the machine: the library reads only when
// plain text is there, reports the access, and tells a denial once.
TEST(Clipboard, ReadsOnlyWhenTextIsThereAndTellsADenialApart) {
  struct Case {
    const char *access;
    bool alertDenied;
    bool text; // plain text on the pasteboard, else an image
    const char *got;
    int32_t reported;
    int64_t prompts;
  };
  const Case cases[] = {
      {"allow", false, true, "Text", VT_CLIPBOARD_ACCESS_SILENT, 0},
      {"allow", false, false, "<null>", VT_CLIPBOARD_ACCESS_SILENT, 0},
      {"ask", false, true, "Text", VT_CLIPBOARD_ACCESS_ASKS, 1},
      {"ask", false, false, "<null>", VT_CLIPBOARD_ACCESS_ASKS, 0},
      {"ask", true, true, "<null>", VT_CLIPBOARD_ACCESS_ASKS, 1},
      {"deny", false, true, "<null>", VT_CLIPBOARD_ACCESS_DENIED, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.access) + (c.alertDenied ? " denied" : "") + (c.text ? " text" : " image"));
    vt::test::configure(R"({"pasteboardAccess": "allow"})");
    if (c.text)
      ASSERT_EQ(vt_clipboard_set("Text"), 0);
    else
      ASSERT_EQ(vtos_pasteboard_put_image(), 0);
    vt::test::configure(std::string(R"({"pasteboardAccess": ")") + c.access + "\"}");
    ASSERT_EQ(vtos_fault("pasteboard.alertDenied", c.alertDenied, 0), 0);
    EXPECT_EQ(vt_clipboard_access(), c.reported);
    int64_t before = promptsTotal();
    EXPECT_EQ(clipboardText(), c.got);
    EXPECT_EQ(promptsTotal(), before + c.prompts);
  }
}

TEST(Clipboard, ARunOfDenialsWritesOneLogLine) {
  ASSERT_EQ(vt_clipboard_set("Text"), 0);
  vt::test::configure(R"({"pasteboardAccess": "deny"})");
  auto denials = [] {
    int64_t n = 0;
    auto state = vt::test::stateJson();
    for (const auto &line : state["log"])
      if (line.get<std::string>().rfind("vt_clipboard_get: the system denied", 0) == 0) ++n;
    return n;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(clipboardText(), "<null>");
  EXPECT_EQ(denials(), 1);
  vt::test::configure(R"({"pasteboardAccess": "allow"})");
  EXPECT_EQ(clipboardText(), "Text");
  vt::test::configure(R"({"pasteboardAccess": "deny"})");
  EXPECT_EQ(clipboardText(), "<null>");
  EXPECT_EQ(denials(), 2);
}

TEST(Clipboard, ATextHoldingANulComesBackCutThere) {
  auto pasteboard = os::Pasteboard::generalPasteboard();
  pasteboard->clearContents();
  // The explicit length 8 (3 + 1 + 4) carries the NUL into the string; without it the constructor
  // would stop after "vor".
  ASSERT_TRUE(pasteboard->setString(std::string("vor\0nach", 8), os::Pasteboard::typeString));
  EXPECT_EQ(clipboardText(), "vor");
}

} // namespace
