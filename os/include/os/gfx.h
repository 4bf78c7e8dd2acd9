// Drawing: colours, paths, gradients, images, fonts and attributed strings,
// drawn into the current graphics context.
//
// Geometry is in points. Every context that views draw into has its origin
// at the bottom-left and y growing upwards; text and images come out upright.
// Colours are kept as sRGB components 0..1 with alpha.
//
// Threads:    values (colours, fonts, paths, strings) on any thread; drawing
//             into the current context on the thread that made it current
//             (for views, the main thread).
// Failures:   the create and load calls answer null; drawing without a
//             current context does nothing; pngData answers empty bytes.
// Ownership:  images and gradients are shared_ptr, bitmap contexts
//             unique_ptr; the current context is only borrowed by Scope and
//             must outlive it.
// Exceptions: none; nothing is thrown across these calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/geometry.h"

#pragma GCC visibility push(default)

namespace os::gfx {

struct Color {
  double red = 0, green = 0, blue = 0, alpha = 1; // sRGB, 0..1

  static Color sRGB(double r, double g, double b, double a) { return {r, g, b, a}; }
  // A grey: white level `white` (1 is white) with an alpha.
  static Color white(double white, double a) { return {white, white, white, a}; }
  // Calibrated (generic) RGB, converted to sRGB.
  static Color calibratedRGB(double r, double g, double b, double a);
  static Color clear() { return {0, 0, 0, 0}; }
  bool operator==(const Color &) const = default;
};

enum class ColorSpace { DeviceRGB };
inline ColorSpace deviceRGB() { return ColorSpace::DeviceRGB; }

// A gradient of colours at locations 0..1.
class Gradient {
public:
  static std::shared_ptr<Gradient> create(ColorSpace space, std::vector<Color> colors, std::vector<double> locations);
  const std::vector<Color> &colors() const { return colors_; }
  const std::vector<double> &locations() const { return locations_; }
  Gradient(std::vector<Color> colors, std::vector<double> locations)
      : colors_(std::move(colors)), locations_(std::move(locations)) {}

private:
  std::vector<Color> colors_;
  std::vector<double> locations_;
};

// Gradient drawing options: extend beyond the start or end point.
enum GradientOptions : uint32_t { GradientDrawsBeforeStart = 1, GradientDrawsAfterEnd = 2 };

// The low-level drawing context of a graphics context: state, clipping and
// gradients.
class DrawingContext {
public:
  virtual ~DrawingContext() = default;
  virtual void saveGState() = 0;
  virtual void restoreGState() = 0;
  virtual void clipToRect(Rect rect) = 0;
  virtual void drawLinearGradient(const Gradient &gradient, Point start, Point end, uint32_t options) = 0;
  virtual void drawRadialGradient(const Gradient &gradient, Point startCenter, double startRadius, Point endCenter,
                                  double endRadius, uint32_t options) = 0;
};

// How an image is composited over what is already drawn.
enum class CompositingOperation { Copy, SourceOver };

class Context;

enum class FontWeight { Regular, Medium, Semibold, Bold };

class Font {
public:
  // The system font and its bold form; the monospaced system font.
  static Font system(double size, FontWeight weight = FontWeight::Regular);
  static Font boldSystem(double size) { return system(size, FontWeight::Bold); }
  static Font monospacedSystem(double size, FontWeight weight = FontWeight::Regular);

  const std::string &family() const { return family_; }
  double size() const { return size_; }
  FontWeight weight() const { return weight_; }
  bool operator==(const Font &) const = default;

  Font(std::string family, double size, FontWeight weight)
      : family_(std::move(family)), size_(size), weight_(weight) {}

private:
  std::string family_;
  double size_;
  FontWeight weight_;
};

enum class TextAlignment { Left, Center, Right, Natural };
enum class LineBreakMode { WordWrapping, CharWrapping, Clipping, TruncatingHead, TruncatingTail, TruncatingMiddle };

struct ParagraphStyle {
  TextAlignment alignment = TextAlignment::Natural;
  LineBreakMode lineBreakMode = LineBreakMode::WordWrapping;
  int maximumLines = 0; // 0: no limit
};

struct TextAttributes {
  std::optional<Font> font;            // default: system font 13
  std::optional<Color> foregroundColor; // default: black
  std::optional<double> kern;          // extra points between characters
  std::optional<ParagraphStyle> paragraphStyle;
};

class AttributedString {
public:
  AttributedString() = default;
  AttributedString(std::string text, TextAttributes attributes)
      : text_(std::move(text)), attributes_(std::move(attributes)) {}
  const std::string &string() const { return text_; }
  const TextAttributes &attributes() const { return attributes_; }

  // The size the text takes laid out from the line-fragment origin within
  // `size` (width 0 or less: unlimited), wrapping as its paragraph style says.
  Size boundingSize(Size size) const;
  // Draws the text laid out in `rect` in the current context: aligned, cut or
  // wrapped by its paragraph style, the first line at the top of the rect.
  void drawInRect(Rect rect) const;

private:
  std::string text_;
  TextAttributes attributes_;
};

// An image from a PNG or SVG file, or from pixels.
class Image {
public:
  // Null when the file is missing or not a readable PNG or SVG image, or a
  // PNG of more than 16384 pixels on a side or 2^26 pixels in all.
  static std::shared_ptr<Image> fromFile(const std::string &path);
  // A bitmap of `pixelWidth` x `pixelHeight` BGRA pixels (premultiplied,
  // rows of pixelWidth * 4 bytes, top row first) with the size in points.
  static std::shared_ptr<Image> fromBGRA(int64_t pixelWidth, int64_t pixelHeight, std::vector<uint8_t> pixels,
                                         Size size);

  virtual ~Image() = default;
  virtual Size size() const = 0;
  // A template image draws as its alpha mask (see drawInRect).
  virtual void setTemplate(bool isTemplate) = 0;
  virtual bool isTemplate() const = 0;

  // Draws the image scaled into `rect` of the current context, with the
  // operation and an opacity `fraction` 0..1. A template image draws as its
  // alpha mask in black.
  virtual void drawInRect(Rect rect, CompositingOperation operation, double fraction) const = 0;
  // The image as PNG data at `scale` pixels per point; empty on failure.
  virtual std::vector<uint8_t> pngData(double scale = 1) const = 0;
};

// The current graphics context: where paths, images and texts draw.
class Context {
public:
  virtual ~Context() = default;
  // The context that drawing goes to on this thread, or null.
  static Context *current();
  // The low-level drawing context, or null when this context has none.
  virtual DrawingContext *drawingContext() = 0;

  // Makes `context` current on this thread while the object lives.
  class Scope {
  public:
    explicit Scope(Context *context);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

  private:
    Context *previous_;
  };
};

// A bitmap context: `pixelWidth` x `pixelHeight` premultiplied BGRA pixels
// covering `size` points (scale = pixels per point), cleared to transparent,
// with the origin at the bottom-left and y up. `withDrawingContext` false
// makes a context without a low-level drawing context. Null when the scale is
// not positive or a side would exceed 32767 pixels.
class BitmapContext : public Context {
public:
  static std::unique_ptr<BitmapContext> create(Size size, double scale, bool withDrawingContext = true);
  virtual int64_t pixelWidth() const = 0;
  virtual int64_t pixelHeight() const = 0;
  virtual int64_t stride() const = 0;
  virtual const uint8_t *pixels() = 0; // flushed, top row first
};

// A path: rectangles and rounded rectangles, filled or stroked in the current
// context (nothing happens without one).
class Path {
public:
  static Path rect(Rect rect);
  static Path roundedRect(Rect rect, double radiusX, double radiusY);
  void setLineWidth(double width) { lineWidth_ = width; }
  double lineWidth() const { return lineWidth_; }
  void fill(const Color &color) const;
  void stroke(const Color &color) const;
  // Fills `rect` in the current context with `color`, replacing what is there.
  static void fillRect(Rect rect, const Color &color);

private:
  Rect rect_;
  double radiusX_ = 0, radiusY_ = 0;
  double lineWidth_ = 1;
};

} // namespace os::gfx

#pragma GCC visibility pop
