// The application's icon: the bundle's "AppIcon.png", else the desktop's own
// picture, drawn once: a blue rounded square with a white screen on a stand.
#include "os/application.h"
#include "os/bundle.h"
#include "os/gfx.h"

namespace os {

namespace {

std::shared_ptr<gfx::Image> drawDefaultIcon() {
  using namespace gfx;
  constexpr double side = 128, scale = 2;
  auto context = BitmapContext::create({side, side}, scale);
  if (!context) return nullptr;
  {
    Context::Scope scope(context.get());
    Path::roundedRect(Rect(4, 4, 120, 120), 26, 26).fill(Color::sRGB(58 / 255.0, 110 / 255.0, 196 / 255.0, 1));
    Color white = Color::white(1, 1);
    Path screen = Path::roundedRect(Rect(30, 50, 68, 46), 6, 6);
    screen.setLineWidth(6);
    screen.stroke(white);
    Path::rect(Rect(60, 36, 8, 14)).fill(white);              // neck
    Path::roundedRect(Rect(44, 30, 40, 7), 3.5, 3.5).fill(white); // foot
  }
  const uint8_t *pixels = context->pixels();
  std::vector<uint8_t> bytes(pixels, pixels + context->stride() * context->pixelHeight());
  return Image::fromBGRA(context->pixelWidth(), context->pixelHeight(), std::move(bytes), {side, side});
}

} // namespace

std::shared_ptr<gfx::Image> Application::applicationIconImage() const {
  if (auto path = Bundle::mainBundle()->pathForResource("AppIcon", "png"))
    if (auto image = gfx::Image::fromFile(*path)) return image;
  static auto *icon = new std::shared_ptr<gfx::Image>(drawDefaultIcon());
  return *icon;
}

} // namespace os
