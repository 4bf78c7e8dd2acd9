// The public header as a host reads it: every export documented with the same
// fields, and the named constants agreeing with what the library and the
// desktop do with the values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "VtNative.h"
#include "events/keys.h"
#include "input/Injector.h"
#include "notices/ConsentController.h"
#include "panel/Panel.h"
#include "support/tempdir.h"

namespace {

// An unreadable file gives an empty text here, not an error; it shows up later as no exports found
// where 37 are expected.
std::string headerText() {
  std::ifstream in(VT_HEADER_PATH);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Both strings are copies, so a result stays usable after the header text it was cut from is gone.
// An export without a comment directly before it has an empty `comment`.
struct Documented {
  std::string name;
  std::string comment; // the block comment right before the declaration
};

// Each export's declaration with the comment that directly precedes it.
std::vector<Documented> documentedExports(const std::string &header) {
  std::vector<Documented> found;
  // Group 1 is the comment, group 2 the name. The comment's body cannot run past its first closing
  // mark, and only white space may stand between it and VT_EXPORT, so an export never picks up an
  // earlier one's comment. The match begins with a newline, so a comment that opens on the text's
  // very first line is not seen.
  static const std::regex declaration(R"(\n(/\*(?:[^*]|\*+[^*/])*\*+/)?\s*VT_EXPORT [^;(]*\b(vt_\w+)\()");
  for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it)
    found.push_back({(*it)[2], (*it)[1]});
  return found;
}

// The fields in the order a reader finds them, each at the start of a line.
const char *const kFields[] = {"Result:", "Errors:", "Pointers:", "Thread:", "Longest wait:"};

// Gives what the comment lacks, in the order checked; empty means complete. With no comment at all
// the result has six entries: the opening and the five fields.
std::vector<std::string> missingFields(const Documented &d) {
  std::vector<std::string> missing;
  if (d.comment.rfind("/* " + d.name + ":", 0) != 0) missing.push_back("a comment opening with its name");
  size_t from = 0;
  for (const char *field : kFields) {
    // Searching on from the last field found is what enforces the order. The newline and star
    // before the name keep a field's word inside a sentence from counting.
    size_t at = d.comment.find(std::string("\n * ") + field, from);
    if (at == std::string::npos) {
      // `from` stays where it was, so one gap is reported once and the later fields are still
      // looked for.
      missing.push_back(field);
      continue;
    }
    from = at;
  }
  return missing;
}

TEST(Header, EveryExportHasEveryFieldInOrder) {
  auto exports = documentedExports(headerText());
  ASSERT_EQ(exports.size(), 41u);
  for (const auto &d : exports) {
    auto missing = missingFields(d);
    std::string list;
    for (const auto &m : missing) list += " [" + m + "]";
    EXPECT_TRUE(missing.empty()) << d.name << " lacks" << list;
  }
}

// Tests the checker itself on a made-up header, since a checker that found nothing missing would
// let the test above pass.
TEST(Header, TheFieldCheckSeesAGapAndAFieldOutOfOrder) {
  const std::string header = "\n/* vt_a: does a.\n * Result:       none.\n * Pointers:     none.\n"
                             " * Thread:       any.\n * Longest wait: none.\n */\nVT_EXPORT void vt_a(void);\n"
                             "\n/* vt_b: does b.\n * Errors:       none.\n * Result:       none.\n"
                             " * Pointers:     none.\n * Thread:       any.\n * Longest wait: none.\n */\n"
                             "VT_EXPORT int32_t vt_b(void);\n"
                             "\nVT_EXPORT void vt_c(void);\n";
  auto exports = documentedExports(header);
  ASSERT_EQ(exports.size(), 3u);
  EXPECT_EQ(missingFields(exports[0]), std::vector<std::string>{"Errors:"});
  // In vt_b, Result is found first, on the second field line; the search for Errors starts from
  // there and fails, although the field stands above it.
  EXPECT_FALSE(missingFields(exports[1]).empty());
  EXPECT_EQ(missingFields(exports[2]).size(), 6u);
}

// The API reference (./run docs) as Doxygen makes it from the header: every
// export with its fields as headed paragraphs, in order, and no warning.
TEST(Reference, ShowsEveryExportWithItsFieldsHeaded) {
  if (std::system("command -v doxygen >/dev/null 2>&1") != 0) GTEST_SKIP() << "no doxygen (./run docs installs it)";
  std::string top = VT_HEADER_PATH;
  top.resize(top.size() - std::strlen("/mac/native/VtNative.h"));
  vt::test::TempDir out;
  std::string command = "cd '" + top + "' && VT_VERSION=0 VT_DOCS_OUT='" + out.path() + "' doxygen docs/Doxyfile 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream warnings(out.file("warnings.log")), in(out.file("VtNative_8h.html"));
  std::stringstream warned, text;
  warned << warnings.rdbuf();
  text << in.rdbuf();
  EXPECT_EQ(warned.str(), "");
  std::string page = text.str();
  auto exports = documentedExports(headerText());
  ASSERT_FALSE(exports.empty());
  for (const auto &d : exports) {
    std::smatch item;
    ASSERT_TRUE(std::regex_search(page, item, std::regex("<td class=\"memname\">[^<]*\\b" + d.name + " ?</td>")))
        << d.name << " is not on the page";
    size_t from = item.position(0) + item.length(0), to = page.find("<div class=\"memitem\">", from);
    std::string doc = page.substr(from, to == std::string::npos ? std::string::npos : to - from);
    size_t at = 0;
    for (const char *field : {"Result:", "Errors:", "Pointers:", "Thread:", "Longest wait:"}) {
      at = doc.find(std::string("<dt>") + field + "</dt>", at);
      EXPECT_NE(at, std::string::npos) << d.name << " has no heading " << field << " (in order)";
      if (at == std::string::npos) break;
    }
  }
}

TEST(Header, ResultCodesAreTheOnesTheLibraryGives) {
  struct Case {
    const char *name;
    // One wide type for both sides lets constants declared with different integer types share a
    // table.
    int64_t header, library;
  } cases[] = {
      {"VT_INJECTED_EVENT_TAG", VT_INJECTED_EVENT_TAG, vt::injectedEventTag},
      {"VT_CONSENT_ALLOWED", VT_CONSENT_ALLOWED, vt::ConsentController::allowed},
      {"VT_CONSENT_REFUSED", VT_CONSENT_REFUSED, vt::ConsentController::refused},
      {"VT_CONSENT_UNANSWERED", VT_CONSENT_UNANSWERED, vt::ConsentController::unanswered},
      {"VT_FLAG_SHIFT", VT_FLAG_SHIFT, headless::keys::ShiftFlag},
      {"VT_FLAG_CONTROL", VT_FLAG_CONTROL, headless::keys::ControlFlag},
      {"VT_FLAG_OPTION", VT_FLAG_OPTION, headless::keys::OptionFlag},
      {"VT_FLAG_COMMAND", VT_FLAG_COMMAND, headless::keys::CommandFlag},
  };
  for (const auto &c : cases) EXPECT_EQ(c.header, c.library) << c.name;
}

TEST(Header, StatusCodesSelectTheirColours) {
  using os::gfx::Color;
  // Which channel leads tells the hues apart: green, blue, red, amber.
  auto hue = [](Color c) -> std::string {
    if (c.green > c.red && c.green > c.blue) return "green";
    if (c.blue > c.red && c.blue > c.green) return "blue";
    // Must come before the red test, which amber would pass too. Red 1, green 0.6, blue 0 is
    // amber; red 1, green 0.2, blue 0.1 falls through to red.
    if (c.red > c.green && c.green > c.blue + 0.2) return "amber";
    if (c.red > c.green && c.red > c.blue) return "red";
    // No channel leads alone, as in a grey; this matches none of the expected names, so the test
    // fails.
    return "?";
  };
  EXPECT_EQ(hue(vt::Panel::color(VT_STATUS_GREEN)), "green");
  EXPECT_EQ(hue(vt::Panel::color(VT_STATUS_BLUE)), "blue");
  EXPECT_EQ(hue(vt::Panel::color(VT_STATUS_RED)), "red");
  EXPECT_EQ(hue(vt::Panel::color(VT_STATUS_AMBER)), "amber");
}

TEST(Header, KeyCodesTypeTheirKeys) {
  struct Case {
    int32_t code;
    const char *types;
  } cases[] = {
      {VT_KEY_A, "a"},      {VT_KEY_B, "b"},       {VT_KEY_C, "c"},      {VT_KEY_D, "d"},
      {VT_KEY_E, "e"},      {VT_KEY_F, "f"},       {VT_KEY_G, "g"},      {VT_KEY_H, "h"},
      {VT_KEY_I, "i"},      {VT_KEY_J, "j"},       {VT_KEY_K, "k"},      {VT_KEY_L, "l"},
      {VT_KEY_M, "m"},      {VT_KEY_N, "n"},       {VT_KEY_O, "o"},      {VT_KEY_P, "p"},
      {VT_KEY_Q, "q"},      {VT_KEY_R, "r"},       {VT_KEY_S, "s"},      {VT_KEY_T, "t"},
      {VT_KEY_U, "u"},      {VT_KEY_V, "v"},       {VT_KEY_W, "w"},      {VT_KEY_X, "x"},
      {VT_KEY_Y, "y"},      {VT_KEY_Z, "z"},       {VT_KEY_0, "0"},      {VT_KEY_1, "1"},
      {VT_KEY_2, "2"},      {VT_KEY_3, "3"},       {VT_KEY_4, "4"},      {VT_KEY_5, "5"},
      {VT_KEY_6, "6"},      {VT_KEY_7, "7"},       {VT_KEY_8, "8"},      {VT_KEY_9, "9"},
      {VT_KEY_EQUAL, "="},  {VT_KEY_MINUS, "-"},   {VT_KEY_LEFT_BRACKET, "["},
      {VT_KEY_RIGHT_BRACKET, "]"},                 {VT_KEY_QUOTE, "'"},  {VT_KEY_SEMICOLON, ";"},
      {VT_KEY_BACKSLASH, "\\"},                    {VT_KEY_COMMA, ","},  {VT_KEY_SLASH, "/"},
      {VT_KEY_PERIOD, "."}, {VT_KEY_GRAVE, "`"},   {VT_KEY_RETURN, "\r"}, {VT_KEY_TAB, "\t"},
      {VT_KEY_SPACE, " "},  {VT_KEY_DELETE, "\x7f"}, {VT_KEY_ESCAPE, "\x1b"},
      {VT_KEY_KEYPAD_ENTER, "\x03"},
  };
  // Flags of 0 mean no modifier is held, hence the lower-case letters. The rows carry no
  // constant's name, so the message gives the code.
  for (const auto &c : cases) EXPECT_EQ(headless::keys::keyCharacters(c.code, 0), c.types) << "key code " << c.code;
  // One shifted key shows that the header's flag works together with its key codes.
  EXPECT_EQ(headless::keys::keyCharacters(VT_KEY_Q, VT_FLAG_SHIFT), "Q");
}

} // namespace
