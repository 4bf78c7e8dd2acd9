/*
 * Turns the server's windows, and the view tree inside each, into JSON values. `describeWindows`
 * writes one object per window in the server's order and hands the content view to `describeView`,
 * which writes the fields common to all views, adds those of the first control class that matches,
 * and calls itself for the subviews. Optional values that are not set are written as null instead
 * of being left out, so a reader finds the same keys in every object of a kind. The windows and
 * views are only read.
 */
#include "windowserver/treejson.h"

#include "os/controls.h"
#include "drawing/textlines.h"
#include "os/screen.h"
#include "toolkit/parts.h"
#include "windowserver/windowserver.h"

namespace headless {

using nlohmann::json;

namespace {

// Gives [x, y, width, height]. nlohmann::json makes an object of a braced list only when every
// element is a pair that starts with a string; four numbers make an array.
json rect(const os::gfx::Rect &r) { return {r.minX(), r.minY(), r.width(), r.height()}; }

const char *alignmentName(os::gfx::TextAlignment a) {
  // There is no default case, so that a compiler can warn when a new enumerator has no name here.
  // The return after the switch serves values outside the enumeration.
  switch (a) {
  case os::gfx::TextAlignment::Left: return "left";
  case os::gfx::TextAlignment::Center: return "center";
  case os::gfx::TextAlignment::Right: return "right";
  case os::gfx::TextAlignment::Natural: return "natural";
  }
  return "natural";
}

const char *lineBreakName(os::gfx::LineBreakMode m) {
  switch (m) {
  case os::gfx::LineBreakMode::WordWrapping: return "wordWrapping";
  case os::gfx::LineBreakMode::CharWrapping: return "charWrapping";
  case os::gfx::LineBreakMode::Clipping: return "clipping";
  case os::gfx::LineBreakMode::TruncatingHead: return "truncatingHead";
  case os::gfx::LineBreakMode::TruncatingTail: return "truncatingTail";
  case os::gfx::LineBreakMode::TruncatingMiddle: return "truncatingMiddle";
  }
  return "clipping";
}

// Font, colour, kern and paragraph of a text as it is drawn.
void describeText(const os::gfx::AttributedString &text, json &j) {
  const auto &a = text.attributes();
  j["font"] = describeFont(a.font);
  j["textColor"] = a.foregroundColor ? describeColor(*a.foregroundColor) : json();
  j["kern"] = a.kern ? json(*a.kern) : json();
  // A text without a paragraph style reports the values of a default one, so these three keys are
  // never null.
  auto style = a.paragraphStyle.value_or(os::gfx::ParagraphStyle{});
  j["alignment"] = alignmentName(style.alignment);
  j["lineBreakMode"] = lineBreakName(style.lineBreakMode);
  j["maximumLines"] = style.maximumLines;
}

// The screen's index in the screens list, -1 for none.
int screenIndex(const std::vector<std::shared_ptr<os::Screen>> &screens, const std::optional<ScreenConfig> &screen) {
  if (!screen) return -1;
  // Matched by display ID, not by pointer, because screen objects are made anew for each request.
  // The list has the main screen first, so index 0 is the main screen.
  for (size_t i = 0; i < screens.size(); ++i)
    if (screens[i]->deviceDescription().screenNumber == screen->displayID) return static_cast<int>(i);
  return -1;
}

} // namespace

json describeColor(const os::gfx::Color &c) { return {c.red, c.green, c.blue, c.alpha}; }

json describeFont(const std::optional<os::gfx::Font> &font) {
  if (!font) return nullptr;
  // Each element is a pair that starts with a string, so this list becomes an object, unlike the
  // colour's.
  return {{"family", font->family()}, {"size", font->size()}, {"weight", headless::weightName(font->weight())}};
}

json describeView(const os::View &view) {
  json j{{"class", view.className()}, {"frame", rect(view.frame())}, {"hidden", view.isHidden()},
         {"opaque", view.isOpaque()}, {"autoresizingMask", view.autoresizingMask()}};
  // An empty tool tip is written as null, not as "".
  j["toolTip"] = view.toolTip().empty() ? json() : json(view.toolTip());
  if (auto &layer = view.layer()) {
    j["layer"] = {{"cornerRadius", layer->cornerRadius()},
                  {"backgroundColor", layer->backgroundColor() ? describeColor(*layer->backgroundColor()) : json()},
                  {"borderWidth", layer->borderWidth()},
                  {"borderColor", describeColor(layer->borderColor())}};
  } else {
    j["layer"] = nullptr;
  }
  // The first matching class decides the kind, so a class derived from one of these gets the kind
  // and fields of its base. A class derived from another listed one would have to be tested before
  // it.
  if (auto *field = dynamic_cast<const os::TextField *>(&view)) {
    j["kind"] = "textField";
    j["text"] = field->stringValue();
    describeText(field->attributedStringValue(), j);
    // The lines are worked out for the width of the text rectangle, which need not be that of the
    // frame.
    j["lines"] = headless::textLines(field->attributedStringValue(), field->textRect().width());
    j["editable"] = field->isEditable();
    j["selectable"] = field->isSelectable();
    j["bordered"] = field->isBordered();
    j["drawsBackground"] = field->drawsBackground();
  } else if (auto *button = dynamic_cast<const os::Button *>(&view)) {
    j["kind"] = "button";
    j["title"] = button->title();
    describeText(button->attributedTitle(), j);
    j["keyEquivalent"] = button->keyEquivalent();
    j["highlighted"] = button->isHighlighted();
    j["enabled"] = button->isEnabled();
    j["bezelStyle"] = static_cast<int32_t>(button->bezelStyle());
    j["bordered"] = button->isBordered();
  } else if (auto *segmented = dynamic_cast<const os::SegmentedControl *>(&view)) {
    j["kind"] = "segmentedControl";
    // Starts as an array so that a control without segments gives []; a plain json value would
    // stay null. The lists of subviews and windows start the same way.
    json labels = json::array();
    for (int64_t i = 0; i < segmented->segmentCount(); ++i) labels.push_back(segmented->labelForSegment(i));
    j["labels"] = labels;
    j["selectedSegment"] = segmented->selectedSegment();
    auto bezel = segmented->selectedSegmentBezelColor();
    j["selectedSegmentBezelColor"] = bezel ? describeColor(*bezel) : json();
    j["segmentStyle"] = static_cast<int32_t>(segmented->segmentStyle());
    j["trackingMode"] = static_cast<int32_t>(segmented->trackingMode());
    j["highlighted"] = segmented->isHighlighted();
  } else if (auto *imageView = dynamic_cast<const os::ImageView *>(&view)) {
    j["kind"] = "imageView";
    auto &image = imageView->image();
    // Without an image the size, template flag and rectangle are all null, while the scaling is
    // still written.
    j["imageSize"] = image ? json{image->size().width, image->size().height} : json();
    j["imageTemplate"] = image ? json(image->isTemplate()) : json();
    j["imageScaling"] = static_cast<int32_t>(imageView->imageScaling());
    j["imageRect"] = image ? rect(headless::imageRect(*imageView)) : json();
  } else {
    j["kind"] = "view";
  }
  json subviews = json::array();
  // The recursion goes as deep as the views are nested, and siblings keep the order of
  // `subviews()`.
  for (const auto &sub : view.subviews()) subviews.push_back(describeView(*sub));
  j["subviews"] = subviews;
  return j;
}

json describeWindows(const WindowServer &server, const DisplaySpace &space) {
  // Fetched once for all windows. This list comes from the current configuration, while `screenOf`
  // searches `space`; a display found only in `space` gives the index -1.
  auto screens = os::Screen::screens();
  json list = json::array();
  // These are plain pointers that keep no window alive, so nothing in the loop may destroy one.
  for (const os::Window *w : server.allWindows()) {
    auto screen = server.screenOf(*w, space);
    auto appearance = w->appearance();
    // `frame` is in window coordinates and `displayFrame` in the global space. With a main screen
    // 900 points high, the frame [200, 100, 300, 200] has the display frame [200, 600, 300, 200],
    // since 900 - 100 - 200 = 600. An appearance the window did not set is null, but the
    // background colour is then the default in effect.
    json j{{"id", w->windowNumber()},
           {"owner", server.isOther(*w) ? "other" : "library"},
           {"title", w->title()},
           {"frame", rect(w->frame())},
           {"displayFrame", rect(space.toGlobal(w->frame()))},
           {"screen", screenIndex(screens, screen)},
           {"level", w->level()},
           {"visible", w->isVisible()},
           {"key", w->isKeyWindow()},
           {"styleMask", w->styleMask()},
           {"sharingType", static_cast<int32_t>(w->sharingType())},
           {"ignoresMouseEvents", w->ignoresMouseEvents()},
           {"collectionBehavior", w->collectionBehavior()},
           {"shadow", w->hasShadow()},
           {"opaque", w->isOpaque()},
           {"backgroundColor", describeColor(w->backgroundColor())},
           {"appearance", !appearance ? json() : json(*appearance == os::Appearance::DarkAqua ? "darkAqua" : "aqua")},
           {"titleVisibility", w->titleVisibility() == os::TitleVisibility::Visible ? "visible" : "hidden"},
           {"titlebarAppearsTransparent", w->titlebarAppearsTransparent()},
           {"movableByWindowBackground", w->isMovableByWindowBackground()},
           {"releasedWhenClosed", w->isReleasedWhenClosed()}};
    j["contentView"] = w->contentView() ? describeView(*w->contentView()) : json();
    // Moved, because a copy would duplicate the whole view tree.
    list.push_back(std::move(j));
  }
  return list;
}

} // namespace headless
