// The host panel's two layouts as the view trees show them: the window, every
// element's frame, text, font and colour, and the sizes that follow from the
// optional parts. Set VT_PANEL_PNG to a folder to keep the screens as PNG.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "host_panel.h"
#include "vtos.h"

namespace {

using nlohmann::json;
using namespace vt::test;

// Expected colours are held in the JSON form of the view trees, so a test can compare them with
// plain equality. The single argument of white() is an opacity: muted captions are white at 0.55.
const json accent = rgb(139, 154, 255), muted = white(0.55), ink = white(0.92), amber = rgb(255, 185, 94);
const json companyColour = rgb(110, 134, 255, 0.9);

// Does nothing unless the variable is set. The result of the write is not checked, so a picture
// that cannot be stored does not fail the layout test that asked for it.
void keepPng(const std::string &name) {
  if (const char *out = std::getenv("VT_PANEL_PNG")) vtos_write_png(0, 0, (std::string(out) + "/" + name).c_str());
}

// Gives a null JSON value when no view has the text. The tests rely on that: is_null() is how they
// show that a button or a password is absent.
json view(const json &tree, const std::string &text) { return viewWithText(tree, text); }

// The result keeps the order of the tree, and callers depend on it: the main card is added before
// the rows card, so index 0 is the main card. No match gives an empty vector.
std::vector<json> ofClass(const json &tree, const std::string &name) {
  return findViews(tree, [&](const json &v) { return v["class"] == name; });
}

// Checks what both layouts share about their window. Height is the one size that differs between
// them, so the caller passes it; the width is fixed at 560.
void expectPanelWindow(const json &w, double height, const std::string &title) {
  // The mask is titled (1), closable (2) and full-size content view (1 << 15). The minimise and
  // resize bits are absent, so the user cannot change the size that the fixed frames below are
  // laid out for.
  expectFields(w, {{"styleMask", 1 | 2 | (1 << 15)},
                   {"title", title},
                   {"titleVisibility", "hidden"},
                   {"titlebarAppearsTransparent", true},
                   {"movableByWindowBackground", true},
                   {"releasedWhenClosed", false},
                   {"appearance", "darkAqua"},
                   {"visible", true},
                   {"key", true}},
               "window");
  EXPECT_EQ(w["frame"][2], 560);
  EXPECT_EQ(w["frame"][3], height) << "the content view fills the whole frame";
  // twoXScreen gives a screen 1440 points wide, so the left edge is expected at (1440 - 560) / 2 =
  // 440. The vertical position is not checked here.
  EXPECT_DOUBLE_EQ(w["frame"][0].get<double>(), (1440 - 560) / 2.0) << "centred";
  // The content view starts at the window's own origin and has its full height, so no strip is
  // lost to the title bar and frames can be counted from the window's edges.
  expectFields(w["contentView"], {{"class", "GradientBackground"}, {"frame", {0, 0, 560, height}}}, "content view");
  auto state = stateJson();
  EXPECT_EQ(state["activationPolicy"], 0) << "regular once the panel shows";
  EXPECT_EQ(state["active"], true);
}

// One row of the size table: the two optional texts, where an empty string means the part is left
// out, and the sizes expected from them. cardY is the main card's bottom edge, since y grows
// upwards.
struct Size {
  const char *subValue, *rowsTitle;
  double height, cardY, cardHeight;
};

TEST(StandardLayout, ContentHeightFollowsTheOptionalParts) {
  twoXScreen();
  // A password makes the window and the main card 36 taller: 416 to 452 and 232 to 268. The rows
  // card adds its height of 168 and a gap of 18, so the window grows by 186 to 602 and the main
  // card moves up from 74 to 260. With both, 416 + 36 + 186 = 638.
  const Size sizes[] = {{"", "", 416, 74, 232}, {"ab12cd", "", 452, 74, 268}, {"", "Zeilen", 602, 260, 232},
                        {"ab12cd", "Zeilen", 638, 260, 268}};
  runHost([&] {
    for (const auto &s : sizes) {
      // Bit 0 turns the switch on and bit 1 the options button, so the four values cover each
      // combination. Refresh is dropped in round 0 alone.
      for (int32_t flags : {0, 1, 2, 3}) { // toggle, options and refresh change no size
        Standard args;
        args.subValue = s.subValue;
        args.rowsTitle = s.rowsTitle;
        args.hasToggle = flags & 1;
        args.hasOptions = flags & 2;
        if (!flags) args.onRefresh = nullptr;
        args.show();
        auto w = keyWindow();
        std::string what = std::string(s.subValue) + "/" + s.rowsTitle + "/" + std::to_string(flags);
        EXPECT_EQ(w["frame"][3], s.height) << what;
        auto cards = ofClass(w["contentView"], "CardView");
        // An empty title starts with the terminating zero, so the dereference tells whether a rows
        // card is due. The assertion must stop here on a wrong count, before cards[0] is read.
        ASSERT_EQ(cards.size(), *s.rowsTitle ? 2u : 1u) << what;
        EXPECT_EQ(cards[0]["frame"], (json{24, s.cardY, 512, s.cardHeight})) << what;
        // The footer is laid out from the bottom edge, so its frame stays the same while the
        // height above it changes.
        EXPECT_EQ(view(w["contentView"], args.footer)["frame"], (json{20, 28, 520, 18})) << what;
        EXPECT_EQ(viewOfClass(cards[0], "SegmentedControl").is_null(), !args.hasToggle) << what;
        EXPECT_EQ(view(w["contentView"], "\u2699").is_null(), !args.hasOptions) << what;
      }
    }
  });
}

TEST(StandardLayout, EveryElementWithAllOptionalParts) {
  twoXScreen();
  // Standard's defaults carry each optional part, so an unchanged args gives the tallest form of
  // this layout.
  runHost([] {
    Standard args;
    args.show();
    auto w = keyWindow();
    expectPanelWindow(w, 638, "Veltrane Host");
    auto content = w["contentView"];
    auto top = content["subviews"];
    // Children are checked by index in the order they were added. The count is asserted first so
    // that a missing view ends the test instead of shifting the indexes or reading past the end.
    ASSERT_EQ(top.size(), 7u) << "logo, title, company, options, main card, rows card, footer";

    // The header is placed from the top edge: 638 - 92 = 546 here, and 416 - 92 = 324 in the plain
    // panel. Scaling 3 fits the image proportionally, up or down, and a logo that is no template
    // image keeps its own colours.
    expectFields(top[0], {{"class", "ImageView"}, {"frame", {22, 546, 68, 68}}, {"imageScaling", 3},
                          {"imageTemplate", false}},
                 "logo");
    expectFields(top[1], {{"text", "Veltrane"}, {"frame", {102, 574, 300, 32}}, {"font", inter(25, "bold")},
                          {"textColor", accent}, {"alignment", "left"}, {"lineBreakMode", "truncatingTail"},
                          {"maximumLines", 1}, {"editable", false}, {"selectable", false}, {"bordered", false},
                          {"drawsBackground", false}},
                 "title");
    expectFields(top[2], {{"text", "Musterfirma GmbH"}, {"frame", {104, 550, 340, 18}}, {"font", inter(13, "semibold")},
                          {"textColor", companyColour}, {"kern", 0.5}, {"alignment", "left"}},
                 "company");
    // The right edge is 472 + 64 = 536, the same as the cards' right edge at 24 + 512.
    expectFields(top[3], {{"class", "GlassButton"}, {"title", "\u2699"}, {"frame", {472, 562, 64, 40}},
                          {"font", inter(20)}, {"textColor", white(0.9)}},
                 "options button");
    expectFields(top[4], {{"class", "CardView"}, {"frame", {24, 260, 512, 268}}}, "main card");
    expectFields(top[5], {{"class", "CardView"}, {"frame", {24, 74, 512, 168}}}, "rows card");
    expectFields(top[6], {{"text", args.footer}, {"frame", {20, 28, 520, 18}}, {"font", inter(11)},
                          {"textColor", white(0.4)}, {"alignment", "center"}},
                 "footer");

    auto card = top[4]["subviews"];
    // Frames from here on are relative to the card, not to the window. The nine children include
    // the switch, the password's caption and value, and the refresh button, which are the optional
    // ones.
    ASSERT_EQ(card.size(), 9u);
    expectFields(card[0], {{"text", "IHRE ID"}, {"frame", {22, 232, 312, 16}}, {"font", inter(11, "semibold")},
                           {"textColor", muted}, {"kern", 1.2}, {"alignment", "left"}},
                 "main caption");
    // The switch ends at 332 + 158 = 490, 22 from the card's right edge, as the refresh button
    // does. Segment 0 is LAN and takes the neutral bezel; the green one belongs to ONLINE.
    expectFields(card[1], {{"kind", "segmentedControl"}, {"frame", {332, 224, 158, 30}}, {"labels", {"LAN", "ONLINE"}},
                           {"selectedSegment", 0}, {"selectedSegmentBezelColor", white(0.2)}, {"segmentStyle", 1},
                           {"trackingMode", 0}},
                 "switch");
    expectFields(card[2], {{"text", "123 456 789"}, {"frame", {16, 168, 480, 40}}, {"font", mono(30)},
                           {"textColor", accent}, {"alignment", "center"}},
                 "main value");
    expectFields(card[3], {{"text", "EINMAL-PASSWORT"}, {"frame", {16, 136, 480, 14}}, {"font", inter(11, "semibold")},
                           {"textColor", muted}, {"kern", 1.0}, {"alignment", "center"}},
                 "second caption");
    expectFields(card[4], {{"text", "ab12cd"}, {"frame", {16, 98, 480, 30}}, {"font", mono(22)}, {"textColor", ink},
                           {"alignment", "center"}},
                 "second value");
    // The button is centred on the password's line: 99 + 28 / 2 and 98 + 30 / 2 are both 113.
    expectFields(card[5], {{"class", "GlassButton"}, {"title", "\u21bb"}, {"frame", {458, 99, 32, 28}},
                           {"font", inter(17)}, {"textColor", white(0.9)}, {"toolTip", "Einmal-Passwort erneuern"}},
                 "refresh button");
    // The button is centred by its width: (512 - 210) / 2 = 151. In the plain panel it is 150 wide
    // and so starts at 181.
    expectFields(card[6], {{"class", "GlassButton"}, {"title", "Zugangsdaten kopieren"}, {"frame", {151, 50, 210, 32}},
                           {"font", inter(12.5, "semibold")}},
                 "copy button");
    // A radius of 5 on a 10 by 10 view makes it a circle. The border colour is opaque black but
    // has no effect while the border width is 0.
    expectFields(card[7], {{"kind", "view"}, {"frame", {22, 26, 10, 10}},
                           {"layer", {{"cornerRadius", 5}, {"backgroundColor", amber}, {"borderWidth", 0},
                                      {"borderColor", {0, 0, 0, 1}}}}},
                 "status dot");
    // No status has been sent in this test, so the line is empty, yet it already has the amber
    // that the dot shows.
    expectFields(card[8], {{"text", ""}, {"frame", {40, 20, 452, 20}}, {"font", inter(12)}, {"textColor", amber}},
                 "status line");

    auto rows = top[5]["subviews"];
    ASSERT_EQ(rows.size(), 2u);
    expectFields(rows[0], {{"text", "VERBINDUNGSSTRASSE"}, {"frame", {22, 134, 468, 16}},
                           {"font", inter(11, "semibold")}, {"textColor", muted}, {"kern", 1.2}},
                 "rows caption, fully upper-cased");
    // The box is empty until rows are sent. Its height of 112 is what the rows later share out
    // among themselves.
    expectFields(rows[1], {{"kind", "view"}, {"frame", {22, 16, 468, 112}}, {"subviews", json::array()}},
                 "rows box");
    keepPng("standard.png");
  });
}

TEST(StandardLayout, WithoutTheOptionalParts) {
  twoXScreen();
  runHost([] {
    Standard args;
    args.subValue = args.rowsTitle = "";
    args.hasToggle = args.hasOptions = 0;
    // A start value for a switch that is not shown must not bring the switch into the card; the
    // count of five children below would catch it.
    args.toggleOnline = 1;
    args.show();
    auto w = keyWindow();
    expectPanelWindow(w, 416, "Veltrane Host");
    auto top = w["contentView"]["subviews"];
    ASSERT_EQ(top.size(), 5u) << "logo, title, company, main card, footer";
    // The distances from the top are those of the full panel: 92 for the logo, 64 for the title
    // and 88 for the company, now taken from a height of 416.
    expectFields(top[0], {{"frame", {22, 324, 68, 68}}}, "logo");
    expectFields(top[1], {{"frame", {102, 352, 300, 32}}}, "title");
    expectFields(top[2], {{"frame", {104, 328, 340, 18}}}, "company");
    expectFields(top[3], {{"class", "CardView"}, {"frame", {24, 74, 512, 232}}}, "main card");
    auto card = top[3]["subviews"];
    ASSERT_EQ(card.size(), 5u) << "caption, main value, copy, dot, line";
    expectFields(card[0], {{"text", "IHRE ID"}, {"frame", {22, 196, 312, 16}}}, "main caption");
    // The main value keeps its distance of 100 from the card's top: 232 - 100 = 132, against 268 -
    // 100 = 168 in the taller card.
    expectFields(card[1], {{"text", "123 456 789"}, {"frame", {16, 132, 480, 40}}}, "main value");
    expectFields(card[2], {{"title", "Zugangsdaten kopieren"}, {"frame", {181, 80, 150, 32}}}, "copy button");
    expectFields(card[3], {{"frame", {22, 56, 10, 10}}}, "status dot");
    expectFields(card[4], {{"frame", {40, 50, 452, 20}}}, "status line");
    keepPng("standard-plain.png");
  });
}

TEST(StandardLayout, SwitchStartsWhereTheHostSaysAndPasswordWithoutRefresh) {
  twoXScreen();
  runHost([] {
    Standard args;
    // The start value counts as a flag, not as a segment index: 7 selects segment 1, as any other
    // non-zero value is meant to.
    args.toggleOnline = 7;
    args.onRefresh = nullptr;
    args.title = "Ein ganz anderer Titel";
    args.show();
    auto w = keyWindow();
    EXPECT_EQ(w["title"], "Veltrane Host") << "whatever the host's title says";
    auto card = ofClass(w["contentView"], "CardView").at(0);
    expectFields(viewOfClass(card, "SegmentedControl"),
                 {{"selectedSegment", 1}, {"selectedSegmentBezelColor", rgb(79, 206, 124)}}, "switch on ONLINE");
    EXPECT_TRUE(view(card, "\u21bb").is_null()) << "no refresh button without onRefresh";
    EXPECT_FALSE(view(card, "ab12cd").is_null()) << "the password still shows";
  });
}

TEST(StandardLayout, ShowReturnsBeforeTheWindowExists) {
  twoXScreen();
  // The temporary is destroyed at the end of this statement, before the loop starts, so the build
  // that runs later cannot read from it.
  Standard().show(); // the loop is not running yet
  EXPECT_TRUE(windowsJson().empty());
  runHost([] {
    EXPECT_FALSE(keyWindow().is_null());
    // The order matters because both steps set the same policy. Had the build come first, the
    // loop's accessory setting would have replaced the panel's regular one.
    EXPECT_EQ(stateJson()["activationPolicy"], 0) << "the build ran after the loop set accessory";
  });
}

TEST(GuidedLayout, EveryElement) {
  twoXScreen();
  runHost([] {
    Guided args;
    args.show();
    auto w = keyWindow();
    expectPanelWindow(w, 508, "Veltrane Hilfe");
    auto top = w["contentView"]["subviews"];
    // The status dot, the status line and the buttons are children of the content view here, not
    // of a card as in the standard layout.
    ASSERT_EQ(top.size(), 12u);
    expectFields(top[0], {{"class", "ImageView"}, {"frame", {22, 418, 68, 68}}, {"imageScaling", 3}}, "logo");
    expectFields(top[1], {{"text", "Veltrane Hilfe"}, {"frame", {102, 446, 360, 32}}, {"font", inter(25, "bold")},
                          {"textColor", accent}, {"alignment", "left"}},
                 "title");
    expectFields(top[2], {{"text", "Musterfirma GmbH"}, {"frame", {104, 422, 360, 18}}, {"font", inter(13, "semibold")},
                          {"textColor", companyColour}, {"kern", 0.5}},
                 "company");
    expectFields(top[3], {{"text", args.instruction}, {"frame", {24, 384, 512, 18}}, {"font", inter(13)},
                          {"textColor", muted}, {"alignment", "left"}, {"lineBreakMode", "truncatingTail"}},
                 "instruction");
    // The two cards are equally large and 12 apart: the password card ends at 166 + 96 = 262 and
    // the ID card starts at 274.
    expectFields(top[4], {{"class", "CardView"}, {"frame", {24, 274, 512, 96}}}, "ID card");
    expectFields(top[5], {{"class", "CardView"}, {"frame", {24, 166, 512, 96}}}, "password card");
    expectFields(top[6], {{"frame", {26, 134, 10, 10}}, {"layer", {{"cornerRadius", 5}, {"backgroundColor", amber},
                                                                   {"borderWidth", 0}, {"borderColor", {0, 0, 0, 1}}}}},
                 "status dot");
    expectFields(top[7], {{"text", ""}, {"frame", {44, 128, 492, 20}}, {"font", inter(12.5)}, {"textColor", amber}},
                 "status line");
    // The three buttons form one centred group: widths of 118, 210 and 108 with two gaps of 12
    // make 460, which leaves (560 - 460) / 2 = 50 on either side.
    expectFields(top[8], {{"class", "GlassButton"}, {"title", "Kopieren"}, {"frame", {50, 74, 118, 36}},
                          {"font", inter(12.5, "semibold")}},
                 "copy button");
    expectFields(top[9], {{"class", "GlassButton"}, {"title", "Bildschirmfreigabe erlauben"},
                          {"frame", {180, 74, 210, 36}}},
                 "permissions button");
    expectFields(top[10], {{"class", "GlassButton"}, {"title", "Beenden"}, {"frame", {402, 74, 108, 36}}},
                 "quit button");
    expectFields(top[11], {{"text", args.footer}, {"frame", {20, 24, 520, 34}}, {"font", inter(11)},
                           {"textColor", white(0.4)}, {"alignment", "center"}, {"lineBreakMode", "wordWrapping"},
                           {"maximumLines", 2}},
                 "footer");

    auto id = top[4]["subviews"], pw = top[5]["subviews"];
    ASSERT_EQ(id.size(), 2u);
    expectFields(id[0], {{"text", "IHRE ID"}, {"frame", {22, 60, 240, 16}}, {"font", inter(11, "semibold")},
                         {"textColor", muted}, {"kern", 1.2}},
                 "ID caption");
    expectFields(id[1], {{"text", "123 456 789"}, {"frame", {16, 12, 480, 42}}, {"font", mono(28)},
                         {"textColor", accent}, {"alignment", "center"}},
                 "ID value");
    // The third child is the refresh button, which needs an onRefresh; the ID card has no
    // counterpart.
    ASSERT_EQ(pw.size(), 3u);
    expectFields(pw[0], {{"text", "PASSWORT"}, {"frame", {22, 60, 240, 16}}, {"kern", 1.2}}, "password caption");
    expectFields(pw[1], {{"text", "ab12cd"}, {"frame", {16, 12, 480, 42}}, {"font", mono(28)}, {"textColor", ink}},
                 "password value");
    expectFields(pw[2], {{"class", "GlassButton"}, {"title", "\u21bb"}, {"frame", {456, 33, 34, 30}},
                         {"font", inter(18)}, {"textColor", white(0.9)}, {"toolTip", "Einmal-Passwort erneuern"}},
                 "refresh button");
    EXPECT_TRUE(ofClass(w["contentView"], "SegmentedControl").empty());
    keepPng("guided.png");
  });
}

TEST(GuidedLayout, FixedSizeACutInstructionAndATwoLineFooter) {
  twoXScreen();
  runHost([] {
    Guided args;
    args.instruction = "Bitte nennen Sie dem Techniker am Telefon Ihre ID und das Einmal-Passwort, damit er sich mit "
                       "Ihrem Rechner verbinden und Ihnen helfen kann.";
    args.footer = "Die Verbindung endet, sobald Sie dieses Fenster schließen oder auf Beenden klicken. Der Techniker "
                  "sieht nur, was Sie freigeben.";
    args.onRefresh = nullptr;
    args.show();
    auto w = keyWindow();
    EXPECT_EQ(w["frame"][3], 508) << "the same size for any texts";
    // The lookup uses the full instruction because a label's text stays whole when its drawing is
    // cut. What is really drawn is in "lines".
    auto instruction = view(w["contentView"], args.instruction);
    ASSERT_EQ(instruction["lines"].size(), 1u);
    EXPECT_TRUE(instruction["lines"][0].get<std::string>().ends_with("…")) << instruction["lines"];
    auto footer = view(w["contentView"], args.footer);
    // The footer wraps where the instruction is cut, and its frame of 34 has room for the two
    // lines it may use.
    EXPECT_EQ(footer["lines"].size(), 2u) << footer["lines"];
    EXPECT_TRUE(view(w["contentView"], "\u21bb").is_null()) << "no refresh button without onRefresh";
    keepPng("guided-long.png");
  });
}

} // namespace

namespace {

// Activation is a request the system may decline: the panel still comes up
// in front of the active application's window, not key until the person
// clicks it.
TEST(StandardLayout, WhenActivationIsRefusedThePanelIsInFrontOfTheActiveApplication) {
  vt::test::twoXScreen();
  vt::test::configure(R"({"activation": "refused"})");
  vt::test::runHost([] {
    int32_t other = vtos_place_window(0, 0, 1440, 900, 0);
    ASSERT_GT(other, 0);
    vt::test::Standard{}.show();
    vt::test::onMain([] {});
    auto state = vt::test::stateJson();
    EXPECT_EQ(state["active"], false);
    EXPECT_TRUE(state["keyWindow"].is_null());
    std::vector<nlohmann::json> visible;
    for (const auto &w : vt::test::windowsJson())
      if (w["visible"].get<bool>()) visible.push_back(w);
    ASSERT_GE(visible.size(), 2u);
    EXPECT_EQ(visible[0]["title"], "Veltrane Host") << "in front of the other application's window";
    auto f = visible[0]["frame"];
    vtos_click(f[0].get<double>() + 200, 900 - (f[1].get<double>() + f[3].get<double>() / 2));
    EXPECT_EQ(vtos_window_clicks(other), 0);
    EXPECT_EQ(vt::test::stateJson()["active"], true) << "the click activated the application";
    EXPECT_FALSE(vt::test::keyWindow().is_null());
  });
}

} // namespace
