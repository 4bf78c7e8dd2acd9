/*
 * Works out which lines a text breaks into at a given width, and returns them as strings, without
 * drawing. textLines builds a Pango layout with the text's font, kerning and paragraph style,
 * setBreaking applies the wrapping or cutting rules, and lineText reads each finished line back.
 * The layout owns the text and lines being read, so it is released only after they have been
 * copied out.
 */
#include "windows/textlines.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace headless {

namespace {

using os::gfx::LineBreakMode;

PangoWeight weightOf(os::gfx::FontWeight weight) {
  switch (weight) {
  case os::gfx::FontWeight::Regular: return PANGO_WEIGHT_NORMAL;
  case os::gfx::FontWeight::Medium: return PANGO_WEIGHT_MEDIUM;
  case os::gfx::FontWeight::Semibold: return PANGO_WEIGHT_SEMIBOLD;
  case os::gfx::FontWeight::Bold: return PANGO_WEIGHT_BOLD;
  }
  return PANGO_WEIGHT_NORMAL;
}

// Pango measures in 1/1024 of a point, so 13 points become 13312. Rounding avoids losing a unit to
// truncation.
int units(double points) { return static_cast<int>(std::lround(points * PANGO_SCALE)); }

// The same breaking rules as drawing: wrapping modes wrap (and cut the last
// allowed line), truncating modes cut, clipping keeps one unbroken line.
void setBreaking(PangoLayout *layout, const os::gfx::ParagraphStyle &style, double width) {
  // Returning before a width is set leaves the layout unlimited, so lines end only at breaks in
  // the text itself.
  if (width <= 0 || style.lineBreakMode == LineBreakMode::Clipping) return;
  pango_layout_set_width(layout, units(width));
  int lines = std::max(style.maximumLines, 0);
  switch (style.lineBreakMode) {
  case LineBreakMode::WordWrapping:
  case LineBreakMode::CharWrapping:
    // Word wrapping falls back to breaking inside a word that is wider than the line.
    pango_layout_set_wrap(layout, style.lineBreakMode == LineBreakMode::CharWrapping ? PANGO_WRAP_CHAR
                                                                                     : PANGO_WRAP_WORD_CHAR);
    if (lines > 0) {
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
      // A negative height is a number of lines to Pango, counted per paragraph; a positive one
      // would be a distance. It works only together with ellipsizing, set just above.
      pango_layout_set_height(layout, -lines);
    }
    break;
  case LineBreakMode::TruncatingHead:
  case LineBreakMode::TruncatingMiddle:
  case LineBreakMode::TruncatingTail:
    pango_layout_set_ellipsize(layout, style.lineBreakMode == LineBreakMode::TruncatingHead    ? PANGO_ELLIPSIZE_START
                                       : style.lineBreakMode == LineBreakMode::TruncatingMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                                                : PANGO_ELLIPSIZE_END);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // At least one line is allowed, so a maximum of 0 means a single cut line here, while in the
    // wrapping modes it means no limit.
    pango_layout_set_height(layout, -std::max(lines, 1));
    break;
  case LineBreakMode::Clipping: break;
  }
}

// A line's text: its runs in order, the ellipsis run as "…".
std::string lineText(PangoLayoutLine *line, const char *text) {
  std::string out;
  for (GSList *run = line->runs; run; run = run->next) {
    auto *item = static_cast<PangoGlyphItem *>(run->data)->item;
    // The ellipsis run's offset and length refer to the text it hides, so copying those bytes
    // would bring the cut part back.
    if (item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS)
      out += "\u2026";
    else
      out.append(text + item->offset, static_cast<size_t>(item->length));
  }
  return out;
}

} // namespace

std::vector<std::string> textLines(const os::gfx::AttributedString &text, double width) {
  if (text.string().empty()) return {};
  PangoContext *context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  // At 72 dots per inch a point equals one layout unit, so font sizes and the width share a scale.
  pango_cairo_context_set_resolution(context, 72);
  cairo_font_options_t *options = cairo_font_options_create();
  // Hinting and the rounding of glyph positions are switched off, so that widths are not snapped
  // to whole pixels, which could move a line break.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  PangoLayout *layout = pango_layout_new(context);

  // Pango needs valid UTF-8; bad bytes are replaced in a copy that has to be freed with g_free.
  gchar *valid = g_utf8_make_valid(text.string().data(), static_cast<gssize>(text.string().size()));
  pango_layout_set_text(layout, valid, -1);
  const auto &attributes = text.attributes();
  auto font = attributes.font.value_or(os::gfx::Font::system(13));
  PangoFontDescription *description = pango_font_description_new();
  pango_font_description_set_family(description, font.family().c_str());
  pango_font_description_set_size(description, units(std::max(font.size(), 0.0)));
  pango_font_description_set_weight(description, weightOf(font.weight()));
  pango_layout_set_font_description(layout, description);
  // The layout keeps its own copy of the description, so this one can be freed at once.
  pango_font_description_free(description);
  if (attributes.kern && *attributes.kern != 0) {
    PangoAttrList *list = pango_attr_list_new();
    // The list takes over the attribute, and without a set range the spacing covers the whole
    // text.
    pango_attr_list_insert(list, pango_attr_letter_spacing_new(units(*attributes.kern)));
    pango_layout_set_attributes(layout, list);
    pango_attr_list_unref(list);
  }
  setBreaking(layout, attributes.paragraphStyle.value_or(os::gfx::ParagraphStyle{}), width);

  std::vector<std::string> lines;
  // Run offsets are byte positions in the layout's own text, so the lines are cut from this
  // pointer and not from the string passed in.
  const char *laidOut = pango_layout_get_text(layout);
  for (GSList *line = pango_layout_get_lines_readonly(layout); line; line = line->next)
    lines.push_back(lineText(static_cast<PangoLayoutLine *>(line->data), laidOut));
  g_free(valid);
  g_object_unref(layout);
  g_object_unref(context);
  return lines;
}

} // namespace headless
