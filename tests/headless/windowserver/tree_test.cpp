// Windows and their view trees as the control API lists them: the window's
// settings, and per kind of view its text, font, colours, layout and state.
#include <gtest/gtest.h>

#include "os/controls.h"
#include "os/displays.h"
#include "os/window.h"
#include "support/desk.h"
#include "support/host.h"

namespace {

using nlohmann::json;
using os::gfx::Color;
using os::gfx::Rect;

// Builds windows and views through the os classes, asks the control API for a window by its number
// and compares the JSON that comes back with what was set or left at its default. The JSON is a
// copy taken at the moment of asking, so a test that changes a view afterwards asks again.
// Subviews are picked from it by index, in the order they were added. The last test needs no JSON:
// it resizes a window and reads the frames of its views directly.
class NamedView : public os::View {
public:
  using View::View;
  // The "class" in the listing is expected to be this name and not that of the C++ type, so it has
  // to come through this virtual method.
  std::string className() const override { return "BlankContentView"; }
  bool isOpaque() const override { return true; }
};

std::shared_ptr<os::Window> titled() {
  auto w = os::Window::create({0, 0, 560, 416},
                              os::WindowStyle::Titled | os::WindowStyle::Closable | os::WindowStyle::FullSizeContentView,
                              os::BackingStore::Buffered, false);
  w->orderFrontRegardless();
  return w;
}

TEST(WindowList, ShowsEverySettingOfAWindow) {
  // Scale 2 makes 2880 by 1800 pixels of these 1440 by 900 points; the frame expected below stays
  // in points.
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2}]})");
  auto w = os::Window::create({0, 0, 1440, 900}, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
  w->setBackgroundColor(Color::white(0, 1));
  w->setOpaque(true);
  w->setContentView(std::make_shared<NamedView>(Rect{0, 0, 1440, 900}));
  w->setSharingType(os::SharingType::None);
  w->setLevel(os::displays::shieldingWindowLevel());
  w->setIgnoresMouseEvents(true);
  w->setCollectionBehavior(273);
  w->orderFrontRegardless();
  auto j = vt::test::windowById(w->windowNumber());
  EXPECT_EQ(j["owner"], "library");
  // The window fills the screen, so its y is 0 whether counted from the bottom edge or from the
  // top (900 - 0 - 900).
  EXPECT_EQ(j["frame"], (json{0, 0, 1440, 900}));
  EXPECT_EQ(j["screen"], 0);
  EXPECT_EQ(j["level"], os::displays::shieldingWindowLevel());
  EXPECT_EQ(j["visible"], true);
  EXPECT_EQ(j["key"], false);
  EXPECT_EQ(j["styleMask"], 0);
  EXPECT_EQ(j["sharingType"], 0);
  EXPECT_EQ(j["ignoresMouseEvents"], true);
  EXPECT_EQ(j["collectionBehavior"], 273);
  // Never set above, so this is the default, which a borderless window has too.
  EXPECT_EQ(j["shadow"], true);
  EXPECT_EQ(j["opaque"], true);
  EXPECT_EQ(j["backgroundColor"], (json{0, 0, 0, 1}));
  EXPECT_EQ(j["appearance"], nullptr);
  EXPECT_EQ(j["contentView"]["class"], "BlankContentView");
  EXPECT_EQ(j["contentView"]["frame"], (json{0, 0, 1440, 900}));
  EXPECT_EQ(j["contentView"]["opaque"], true);

  // Style 0 is the same as Borderless. This window is never ordered in, yet the API finds it by
  // its number and lists it as not visible.
  auto banner = os::Window::create({0, 0, 640, 34}, 0, os::BackingStore::Buffered, false);
  banner->setOpaque(false);
  banner->setHasShadow(false);
  banner->setAppearance(os::Appearance::DarkAqua);
  banner->setTitle("Veltrane Host");
  banner->setTitleVisibility(os::TitleVisibility::Hidden);
  banner->setReleasedWhenClosed(false);
  auto b = vt::test::windowById(banner->windowNumber());
  EXPECT_EQ(b["visible"], false);
  EXPECT_EQ(b["opaque"], false);
  EXPECT_EQ(b["shadow"], false);
  EXPECT_EQ(b["appearance"], "darkAqua");
  EXPECT_EQ(b["title"], "Veltrane Host");
  EXPECT_EQ(b["titleVisibility"], "hidden");
  EXPECT_EQ(b["releasedWhenClosed"], false);
  EXPECT_EQ(b["sharingType"], 1) << "shared by default";
}

TEST(ViewTree, ListsEachKindWithItsState) {
  auto w = titled();
  auto &root = w->contentView();
  auto label = os::TextField::labelWithString("Fernwartung");
  label->setFrame({104, 328, 340, 18});
  label->setFont(os::gfx::Font::system(13, os::gfx::FontWeight::Semibold));
  label->setTextColor(Color::sRGB(110 / 255.0, 134 / 255.0, 1, 0.9));
  label->setAlignment(os::gfx::TextAlignment::Left);
  label->setLineBreakMode(os::gfx::LineBreakMode::TruncatingTail);
  // Takes over the font and colour the label already has, so that the checks on both below still
  // hold once the attributed text is set; only the kerning of 0.5 is new.
  os::gfx::TextAttributes tracked{label->font(), label->textColor(), 0.5, std::nullopt};
  label->setAttributedStringValue({"Fernwartung", tracked});
  root->addSubview(label);

  auto button = os::Button::buttonWithTitle("Ablehnen", nullptr);
  button->setFrame({388, 24, 100, 32});
  button->setKeyEquivalent("\x1b");
  button->setToolTip("Einmal-Passwort erneuern");
  root->addSubview(button);

  auto segments = os::SegmentedControl::segmentedControlWithLabels({"LAN", "ONLINE"},
                                                                   os::SegmentSwitchTracking::SelectOne, nullptr);
  segments->setSegmentStyle(os::SegmentStyle::Rounded);
  segments->setSelectedSegment(1);
  segments->setSelectedSegmentBezelColor(Color::sRGB(79 / 255.0, 206 / 255.0, 124 / 255.0, 1));
  root->addSubview(segments);

  auto dot = std::make_shared<os::View>(Rect{22, 26, 10, 10});
  // The layer is asked for before layer() is used. The root view never asks for one and so lists
  // null for it further down.
  dot->setWantsLayer(true);
  dot->layer()->setCornerRadius(5);
  dot->layer()->setBackgroundColor(Color::sRGB(1, 185 / 255.0, 94 / 255.0, 1));
  root->addSubview(dot);

  // Four bytes a pixel without padding between rows, 40 * 20 * 4 = 3200, all 255: opaque white.
  std::vector<uint8_t> pixels(40 * 20 * 4, 255);
  auto image = os::ImageView::imageViewWithImage(os::gfx::Image::fromBGRA(40, 20, pixels, {40, 20}));
  image->setFrame({22, 324, 68, 68});
  image->setImageScaling(os::ImageScaling::ProportionallyUpOrDown);
  root->addSubview(image);

  auto tree = vt::test::windowById(w->windowNumber())["contentView"];
  ASSERT_EQ(tree["subviews"].size(), 5u);
  std::vector<std::string> kinds;
  for (auto &v : tree["subviews"]) kinds.push_back(v["kind"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"textField", "button", "segmentedControl", "view", "imageView"}));

  auto l = tree["subviews"][0];
  EXPECT_EQ(l["text"], "Fernwartung");
  EXPECT_EQ(l["font"], (json{{"family", "Inter"}, {"size", 13}, {"weight", "semibold"}}));
  EXPECT_EQ(l["textColor"], (json{110 / 255.0, 134 / 255.0, 1, 0.9}));
  EXPECT_EQ(l["kern"], 0.5);
  EXPECT_EQ(l["alignment"], "left");
  EXPECT_EQ(l["lineBreakMode"], "truncatingTail");
  EXPECT_EQ(l["maximumLines"], 1);
  EXPECT_EQ(l["frame"], (json{104, 328, 340, 18}));

  auto b = tree["subviews"][1];
  EXPECT_EQ(b["class"], "Button");
  EXPECT_EQ(b["title"], "Ablehnen");
  EXPECT_EQ(b["keyEquivalent"], "\x1b");
  EXPECT_EQ(b["toolTip"], "Einmal-Passwort erneuern");
  EXPECT_EQ(b["bezelStyle"], 1);
  EXPECT_EQ(b["bordered"], true);
  EXPECT_EQ(b["highlighted"], false);
  EXPECT_EQ(b["font"]["size"], 13);

  auto s = tree["subviews"][2];
  // Two strings in braces make a json array; only a list of key and value pairs, as for the font
  // above, makes an object.
  EXPECT_EQ(s["labels"], (json{"LAN", "ONLINE"}));
  EXPECT_EQ(s["selectedSegment"], 1);
  EXPECT_EQ(s["segmentStyle"], 1);
  EXPECT_EQ(s["trackingMode"], 0);
  EXPECT_EQ(s["selectedSegmentBezelColor"], (json{79 / 255.0, 206 / 255.0, 124 / 255.0, 1}));

  auto d = tree["subviews"][3];
  EXPECT_EQ(d["layer"]["cornerRadius"], 5);
  EXPECT_EQ(d["layer"]["backgroundColor"], (json{1, 185 / 255.0, 94 / 255.0, 1}));
  EXPECT_EQ(tree["layer"], nullptr);

  auto i = tree["subviews"][4];
  EXPECT_EQ(i["imageSize"], (json{40, 20}));
  // The width limits the scale: 68 / 40 = 1.7 against 68 / 20 = 3.4. At 1.7 the image is 68 by 34,
  // which leaves (68 - 34) / 2 = 17 points below and above it.
  EXPECT_EQ(i["imageRect"], (json{0, 17, 68, 34})) << "scaled up proportionally, centred";
}

TEST(Labels, DefaultsOfPlainAndWrappingLabels) {
  auto w = titled();
  auto plain = os::TextField::labelWithString("a");
  auto wrapping = os::TextField::wrappingLabelWithString("b");
  w->contentView()->addSubview(plain);
  w->contentView()->addSubview(wrapping);
  auto tree = vt::test::windowById(w->windowNumber())["contentView"];
  auto p = tree["subviews"][0], q = tree["subviews"][1];
  for (auto &v : {p, q}) {
    EXPECT_EQ(v["editable"], false);
    EXPECT_EQ(v["bordered"], false);
    EXPECT_EQ(v["drawsBackground"], false);
    EXPECT_EQ(v["font"], (json{{"family", "Inter"}, {"size", 13}, {"weight", "regular"}}));
    EXPECT_EQ(v["textColor"], (json{0, 0, 0, 0.85})) << "the label colour of Aqua";
  }
  EXPECT_EQ(p["selectable"], false);
  EXPECT_EQ(p["lineBreakMode"], "clipping");
  EXPECT_EQ(p["maximumLines"], 1);
  EXPECT_EQ(q["selectable"], true);
  EXPECT_EQ(q["lineBreakMode"], "wordWrapping");
  // 0 does not hold it to one line: the wrapping test below leaves it at 0 and gets two.
  EXPECT_EQ(q["maximumLines"], 0);

  // Nothing sets the label's colour again: it follows the appearance of the window, black at 0.85
  // turning to white at 0.85.
  w->setAppearance(os::Appearance::DarkAqua);
  EXPECT_EQ(vt::test::windowById(w->windowNumber())["contentView"]["subviews"][0]["textColor"],
            (json{1, 1, 1, 0.85}));
}

// The words of a text, split at spaces.
std::vector<std::string> words(const std::string &text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    if (c == ' ') {
      // Skips the empty word between two spaces or before a leading one, so a doubled space does
      // not add a word.
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// Wider than the 300 points of the labels that use it, so that it has to be cut. It holds a letter
// of two bytes, so the sizes below count bytes, not letters.
const std::string kLong = "Ein Techniker sieht Ihren Bildschirm und kann Maus und Tastatur bedienen, solange die "
                          "Sitzung läuft und Sie sie nicht beenden.";

TEST(Labels, LongLabelIsCutAtItsTailWithAnEllipsis) {
  auto w = titled();
  auto label = os::TextField::labelWithString(kLong);
  label->setFrame({24, 384, 300, 18});
  label->setLineBreakMode(os::gfx::LineBreakMode::TruncatingTail);
  w->contentView()->addSubview(label);
  auto lines = vt::test::windowById(w->windowNumber())["contentView"]["subviews"][0]["lines"];
  ASSERT_EQ(lines.size(), 1u);
  std::string line = lines[0];
  const std::string ellipsis = "\u2026";
  // The ellipsis is 3 bytes in UTF-8, so the line must have at least 14, 11 of them text. Stopping
  // here also keeps the subtractions below from wrapping around on a short line.
  ASSERT_GT(line.size(), ellipsis.size() + 10);
  EXPECT_EQ(line.substr(line.size() - ellipsis.size()), ellipsis);
  std::string kept = line.substr(0, line.size() - ellipsis.size());
  EXPECT_EQ(kLong.substr(0, kept.size()), kept) << "the head is kept";

  label->setLineBreakMode(os::gfx::LineBreakMode::Clipping);
  lines = vt::test::windowById(w->windowNumber())["contentView"]["subviews"][0]["lines"];
  // Braces around one string make an array of one, so this also says that there is a single line.
  EXPECT_EQ(lines, (json{kLong})) << "clipped, not cut";
}

TEST(Labels, TwoLineWrappingLabelWrapsAtWordBoundaries) {
  auto w = titled();
  auto label = os::TextField::wrappingLabelWithString("Erlauben Sie die Fernwartung? Ohne Ihre Antwort wird "
                                                      "der Zugriff abgelehnt.");
  label->setFrame({24, 84, 300, 56});
  w->contentView()->addSubview(label);
  auto lines = vt::test::windowById(w->windowNumber())["contentView"]["subviews"][0]["lines"];
  ASSERT_EQ(lines.size(), 2u);
  std::vector<std::string> joined;
  for (auto &line : lines)
    for (auto &word : words(line)) joined.push_back(word);
  // The words of both lines, put together, must be those of the text in order; a split word would
  // appear as two. Spaces left at the end of a line do not matter, as words() drops them.
  EXPECT_EQ(joined, words(label->stringValue())) << "no word is split";

  // At most two lines of a longer text: the second ends cut.
  label->setStringValue(kLong + " " + kLong);
  label->setMaximumNumberOfLines(2);
  lines = vt::test::windowById(w->windowNumber())["contentView"]["subviews"][0]["lines"];
  ASSERT_EQ(lines.size(), 2u);
  std::string last = lines[1];
  EXPECT_EQ(last.substr(last.size() - 3), "\u2026");
}

TEST(Views, SizableSubviewsFollowTheirWindow) {
  auto w = os::Window::create({0, 0, 640, 34}, 0, os::BackingStore::Buffered, false);
  auto label = os::TextField::labelWithString("x");
  label->setFrame(w->contentView()->bounds());
  label->setAutoresizingMask(os::Autoresizing::WidthSizable | os::Autoresizing::HeightSizable);
  auto pinned = std::make_shared<os::View>(Rect{10, 10, 20, 10});
  // Only the left margin may stretch: the window grows from 640 to 700, so x goes from 10 to 10 +
  // 60 = 70 while the width and the right margin stay.
  pinned->setAutoresizingMask(os::Autoresizing::MinXMargin);
  w->contentView()->addSubview(label);
  w->contentView()->addSubview(pinned);
  // The subviews are added before this, so that the resize reaches them. The window's new origin
  // stays out of the content view's frame, which begins at 0, 0.
  w->setFrame({370, 816, 700, 34}, true);
  EXPECT_EQ(w->contentView()->frame(), (Rect{0, 0, 700, 34}));
  EXPECT_EQ(label->frame(), (Rect{0, 0, 700, 34}));
  EXPECT_EQ(pinned->frame(), (Rect{70, 10, 20, 10})) << "the left margin took the growth";
}

} // namespace
