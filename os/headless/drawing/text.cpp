// Fonts and attributed strings, laid out and drawn with pango.
//
// Layouts use a resolution of 72 so that one font point is one user point,
// and unhinted metrics without rounded glyph positions, so that a text
// measures the same whatever context and scale it is later drawn at.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "drawing/backend.h"
#include "drawing/textlines.h"

namespace os::gfx {

// The desktop's system fonts: Inter, and JetBrains Mono for the monospaced one.
Font Font::system(double size, FontWeight weight) { return Font("Inter", size, weight); }
Font Font::monospacedSystem(double size, FontWeight weight) { return Font("JetBrains Mono", size, weight); }

namespace {

PangoWeight pangoWeight(FontWeight weight) {
  switch (weight) {
  case FontWeight::Regular: return PANGO_WEIGHT_NORMAL;
  case FontWeight::Medium: return PANGO_WEIGHT_MEDIUM;
  case FontWeight::Semibold: return PANGO_WEIGHT_SEMIBOLD;
  case FontWeight::Bold: return PANGO_WEIGHT_BOLD;
  }
  return PANGO_WEIGHT_NORMAL;
}

int pangoUnits(double points) { return static_cast<int>(std::lround(points * PANGO_SCALE)); }

// One font map for the process, made on first use and kept. pango objects
// are not thread-safe, so all text work holds this lock.
std::mutex textMutex;

PangoFontMap *fontMap() {
  static PangoFontMap *map = pango_cairo_font_map_new();
  return map;
}

// A pango context for the font map, set up for `cr` when given.
PangoContext *createContext(cairo_t *cr) {
  PangoContext *context = pango_font_map_create_context(fontMap());
  pango_cairo_context_set_resolution(context, 72);
  cairo_font_options_t *options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  if (cr) pango_cairo_update_context(cr, context);
  return context;
}

// The text's layout within `width` points (0 or less: unlimited).
class Layout {
public:
  Layout(cairo_t *cr, const AttributedString &string, double width)
      : context_(createContext(cr)), layout_(pango_layout_new(context_)) {
    const TextAttributes &attributes = string.attributes();
    style_ = attributes.paragraphStyle.value_or(ParagraphStyle{});
    bounded_ = width > 0;
    setText(string.string());

    Font font = attributes.font.value_or(Font::system(13));
    PangoFontDescription *description = pango_font_description_new();
    pango_font_description_set_family(description, font.family().c_str());
    pango_font_description_set_size(description, pangoUnits(std::max(font.size(), 0.0)));
    pango_font_description_set_weight(description, pangoWeight(font.weight()));
    pango_layout_set_font_description(layout_, description);
    pango_font_description_free(description);

    if (attributes.kern && *attributes.kern != 0) {
      PangoAttrList *list = pango_attr_list_new();
      pango_attr_list_insert(list, pango_attr_letter_spacing_new(pangoUnits(*attributes.kern)));
      pango_layout_set_attributes(layout_, list);
      pango_attr_list_unref(list);
    }

    switch (style_.alignment) {
    case TextAlignment::Left:
      pango_layout_set_auto_dir(layout_, FALSE);
      pango_layout_set_alignment(layout_, PANGO_ALIGN_LEFT);
      break;
    case TextAlignment::Center: pango_layout_set_alignment(layout_, PANGO_ALIGN_CENTER); break;
    case TextAlignment::Right:
      pango_layout_set_auto_dir(layout_, FALSE);
      pango_layout_set_alignment(layout_, PANGO_ALIGN_RIGHT);
      break;
    case TextAlignment::Natural: pango_layout_set_alignment(layout_, PANGO_ALIGN_LEFT); break;
    }

    if (bounded_ && style_.lineBreakMode != LineBreakMode::Clipping) setBreaking(width);
  }
  ~Layout() {
    g_object_unref(layout_);
    g_object_unref(context_);
  }
  Layout(const Layout &) = delete;
  Layout &operator=(const Layout &) = delete;

  PangoLayout *get() const { return layout_; }
  Size size() const {
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
  }
  bool clipping() const { return style_.lineBreakMode == LineBreakMode::Clipping; }
  TextAlignment alignment() const { return style_.alignment; }

private:
  void setText(const std::string &text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
      pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
      return;
    }
    gchar *valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())); // U+FFFD for bad bytes
    pango_layout_set_text(layout_, valid, -1);
    g_free(valid);
  }

  // Wrapping and truncation within the width. pango counts line limits per
  // paragraph, and without a limit an ellipsizing layout keeps each
  // paragraph on one line.
  void setBreaking(double width) {
    pango_layout_set_width(layout_, pangoUnits(width));
    int lines = std::max(style_.maximumLines, 0);
    switch (style_.lineBreakMode) {
    case LineBreakMode::WordWrapping:
    case LineBreakMode::CharWrapping:
      pango_layout_set_wrap(layout_, style_.lineBreakMode == LineBreakMode::CharWrapping ? PANGO_WRAP_CHAR
                                                                                         : PANGO_WRAP_WORD_CHAR);
      if (lines > 0) {
        pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
        pango_layout_set_height(layout_, -lines);
      }
      break;
    case LineBreakMode::TruncatingHead:
    case LineBreakMode::TruncatingMiddle:
    case LineBreakMode::TruncatingTail:
      pango_layout_set_ellipsize(layout_, style_.lineBreakMode == LineBreakMode::TruncatingHead ? PANGO_ELLIPSIZE_START
                                          : style_.lineBreakMode == LineBreakMode::TruncatingMiddle
                                              ? PANGO_ELLIPSIZE_MIDDLE
                                              : PANGO_ELLIPSIZE_END);
      pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
      pango_layout_set_height(layout_, -std::max(lines, 1));
      break;
    case LineBreakMode::Clipping: break;
    }
  }

  PangoContext *context_;
  PangoLayout *layout_;
  ParagraphStyle style_;
  bool bounded_ = false;
};

// A line's text: its runs in order, an ellipsis run as "…".
std::string lineText(PangoLayoutLine *line, const char *text) {
  std::string out;
  for (GSList *run = line->runs; run; run = run->next) {
    auto *item = static_cast<PangoGlyphItem *>(run->data)->item;
    if (item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS)
      out += "\u2026";
    else
      out.append(text + item->offset, static_cast<size_t>(item->length));
  }
  return out;
}

} // namespace

Size AttributedString::boundingSize(Size size) const {
  if (text_.empty()) return {0, 0};
  std::lock_guard lock(textMutex);
  Layout layout(nullptr, *this, size.width);
  Size used = layout.size();
  if (layout.clipping() && size.width > 0) used.width = std::min(used.width, size.width);
  return used;
}

void AttributedString::drawInRect(Rect rect) const {
  cairo_t *cr = detail::currentCairo();
  if (!cr || text_.empty()) return;
  cairo_save(cr);
  cairo_new_path(cr);
  // Text runs downwards from the top-left corner of the rectangle.
  cairo_translate(cr, rect.minX(), rect.maxY());
  cairo_scale(cr, 1, -1);
  std::lock_guard lock(textMutex);
  Layout layout(cr, *this, rect.width());
  double dx = 0;
  if (layout.clipping() && rect.width() > 0) {
    cairo_rectangle(cr, 0, 0, rect.width(), rect.height());
    cairo_clip(cr);
    // An unwrapped layout aligns its lines within the widest one; place that
    // within the rectangle.
    double free = rect.width() - layout.size().width;
    if (layout.alignment() == TextAlignment::Center) dx = free / 2;
    if (layout.alignment() == TextAlignment::Right) dx = free;
  }
  detail::setSource(cr, attributes_.foregroundColor.value_or(Color{0, 0, 0, 1}));
  cairo_move_to(cr, dx, 0);
  pango_cairo_show_layout(cr, layout.get());
  cairo_restore(cr);
}

} // namespace os::gfx

namespace headless {

const char *weightName(os::gfx::FontWeight weight) {
  switch (weight) {
  case os::gfx::FontWeight::Regular: return "regular";
  case os::gfx::FontWeight::Medium: return "medium";
  case os::gfx::FontWeight::Semibold: return "semibold";
  case os::gfx::FontWeight::Bold: return "bold";
  }
  return "regular";
}

std::vector<std::string> textLines(const os::gfx::AttributedString &text, double width) {
  using namespace os::gfx;
  std::vector<std::string> out;
  if (text.string().empty()) return out;
  std::lock_guard lock(textMutex);
  Layout layout(nullptr, text, width);
  const char *laidOut = pango_layout_get_text(layout.get());
  for (GSList *line = pango_layout_get_lines_readonly(layout.get()); line; line = line->next)
    out.push_back(lineText(static_cast<PangoLayoutLine *>(line->data), laidOut));
  return out;
}

} // namespace headless
