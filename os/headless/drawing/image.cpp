// Images: bitmaps (PNG files, BGRA pixels) on cairo image surfaces, and SVG
// documents through librsvg, drawn as vectors at the target's resolution.
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "drawing/backend.h"

namespace os::gfx {

namespace {

// Draws its content scaled into a rectangle; composites it as drawInRect says.
class CairoImage : public Image {
public:
  // Paints the whole image scaled into `rect` (source-over, fully opaque).
  virtual void paint(cairo_t *cr, Rect rect) const = 0;

  void setTemplate(bool isTemplate) override { template_ = isTemplate; }
  bool isTemplate() const override { return template_; }

  void drawInRect(Rect rect, CompositingOperation operation, double fraction) const override {
    cairo_t *cr = detail::currentCairo();
    if (cr) composite(cr, rect, operation, fraction, isTemplate());
  }

  std::vector<uint8_t> pngData(double scale) const override {
    std::vector<uint8_t> png;
    auto context = BitmapContext::create(size(), scale);
    if (!context || context->pixelWidth() == 0 || context->pixelHeight() == 0) return png;
    composite(detail::cairoOf(context.get()), Rect({0, 0}, size()), CompositingOperation::Copy, 1, false);
    detail::encodePNG(context->pixelWidth(), context->pixelHeight(), context->stride(), context->pixels(), png);
    return png;
  }

private:
  bool template_ = false;

  void composite(cairo_t *cr, Rect rect, CompositingOperation operation, double fraction, bool asTemplate) const {
    if (rect.isEmpty() || size().width <= 0 || size().height <= 0) return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr);
    if (operation == CompositingOperation::Copy) {
      cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      cairo_paint(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    if (!asTemplate && fraction >= 1) {
      paint(cr, rect);
    } else {
      cairo_push_group(cr);
      paint(cr, rect);
      cairo_pattern_t *content = cairo_pop_group(cr);
      if (asTemplate) {
        // Only the alpha counts: black through the image's coverage.
        cairo_push_group(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_mask(cr, content);
        cairo_pattern_destroy(content);
        content = cairo_pop_group(cr);
      }
      cairo_set_source(cr, content);
      cairo_paint_with_alpha(cr, fraction);
      cairo_pattern_destroy(content);
    }
    cairo_restore(cr);
  }
};

class BitmapImage : public CairoImage {
public:
  // Takes the surface; `pixels` is the memory it draws from, if it has no own.
  BitmapImage(cairo_surface_t *surface, Size size, std::vector<uint8_t> pixels = {})
      : pixels_(std::move(pixels)), surface_(surface), size_(size) {}
  ~BitmapImage() override { cairo_surface_destroy(surface_); }

  Size size() const override { return size_; }

  void paint(cairo_t *cr, Rect rect) const override {
    double pw = cairo_image_surface_get_width(surface_), ph = cairo_image_surface_get_height(surface_);
    if (pw <= 0 || ph <= 0) return;
    cairo_save(cr);
    // Top row at the top of the rectangle.
    cairo_translate(cr, rect.minX(), rect.maxY());
    cairo_scale(cr, rect.width() / pw, -rect.height() / ph);
    cairo_set_source_surface(cr, surface_, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD); // crisp edges at the rectangle's border
    cairo_paint(cr);
    cairo_restore(cr);
  }

private:
  std::vector<uint8_t> pixels_;
  cairo_surface_t *surface_;
  Size size_;
};

class SvgImage : public CairoImage {
public:
  // Sized by the document's width and height (CSS pixels taken as points),
  // else by its viewBox, else 100 x 100.
  explicit SvgImage(RsvgHandle *handle) : handle_(handle) {
    gdouble w = 0, h = 0;
    gboolean hasViewBox = FALSE;
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle_, nullptr, nullptr, nullptr, nullptr, &hasViewBox, &viewBox);
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle_, &w, &h) && w > 0 && h > 0) {
      size_ = {w, h};
    } else if (hasViewBox && viewBox.width > 0 && viewBox.height > 0) {
      size_ = {viewBox.width, viewBox.height};
    } else {
      size_ = {100, 100};
    }
  }
  ~SvgImage() override { g_object_unref(handle_); }

  Size size() const override { return size_; }

  void paint(cairo_t *cr, Rect rect) const override {
    std::lock_guard lock(mutex_); // a handle renders on one thread at a time
    cairo_save(cr);
    // Stretched to the rectangle, top of the document at its top.
    cairo_translate(cr, rect.minX(), rect.maxY());
    cairo_scale(cr, rect.width() / size_.width, -rect.height() / size_.height);
    RsvgRectangle viewport{0, 0, size_.width, size_.height};
    rsvg_handle_render_document(handle_, cr, &viewport, nullptr);
    cairo_restore(cr);
  }

private:
  RsvgHandle *handle_;
  Size size_;
  mutable std::mutex mutex_;
};

// Decoded pixels a PNG may have: a few hundred bytes of PNG can claim, and
// fill, gigabytes. Past either bound it is refused before it is decoded.
constexpr uint64_t kLargestPNGSide = 16384, kMostPNGPixels = uint64_t(1) << 26; // 256 MB of BGRA

// The size the PNG's header claims, or nothing when it has none.
std::optional<std::pair<uint64_t, uint64_t>> pngSize(const std::string &bytes) {
  if (bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0) return std::nullopt;
  auto word = [&](size_t at) {
    uint64_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  return std::pair{word(16), word(20)};
}

std::shared_ptr<Image> pngFromBytes(const std::string &bytes) {
  if (auto size = pngSize(bytes)) {
    auto [w, h] = *size;
    if (w > kLargestPNGSide || h > kLargestPNGSide || w * h > kMostPNGPixels) return nullptr;
  }
  struct Reader {
    const std::string &bytes;
    size_t offset = 0;
  } reader{bytes};
  auto read = [](void *closure, unsigned char *data, unsigned int length) {
    auto *r = static_cast<Reader *>(closure);
    if (r->bytes.size() - r->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->offset, length);
    r->offset += length;
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_surface_t *surface = cairo_image_surface_create_from_png_stream(read, &reader);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  Size size{static_cast<double>(cairo_image_surface_get_width(surface)),
            static_cast<double>(cairo_image_surface_get_height(surface))};
  return std::make_shared<BitmapImage>(surface, size);
}

std::shared_ptr<Image> svgFromFile(const std::string &path) {
  GError *error = nullptr;
  RsvgHandle *handle = rsvg_handle_new_from_file(path.c_str(), &error);
  if (error) g_error_free(error);
  if (!handle) return nullptr;
  return std::make_shared<SvgImage>(handle);
}

// The whole file; false when it is missing, not a regular file or unreadable.
bool readFile(const std::string &path, std::string &bytes) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

bool endsWith(const std::string &text, const std::string &suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

} // namespace

std::shared_ptr<Image> Image::fromFile(const std::string &path) {
  std::string bytes;
  if (!readFile(path, bytes)) return nullptr;
  static const char pngSignature[] = "\x89PNG\r\n\x1a\n";
  if (bytes.compare(0, 8, pngSignature, 8) == 0) return pngFromBytes(bytes);
  bool svg = endsWith(path, ".svg") || endsWith(path, ".svgz") ||
             bytes.substr(0, 4096).find("<svg") != std::string::npos;
  return svg ? svgFromFile(path) : nullptr;
}

std::shared_ptr<Image> Image::fromBGRA(int64_t pixelWidth, int64_t pixelHeight, std::vector<uint8_t> pixels,
                                       Size size) {
  if (pixelWidth <= 0 || pixelHeight <= 0 || pixelWidth > 32767 || pixelHeight > 32767) return nullptr;
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(pixelWidth));
  if (stride != pixelWidth * 4 || pixels.size() < static_cast<size_t>(pixelWidth * pixelHeight * 4)) return nullptr;
  cairo_surface_t *surface = cairo_image_surface_create_for_data(
      pixels.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(pixelWidth), static_cast<int>(pixelHeight), stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // The vector's buffer moves into the image unchanged, so the surface keeps pointing at it.
  return std::make_shared<BitmapImage>(surface, size, std::move(pixels));
}

} // namespace os::gfx
