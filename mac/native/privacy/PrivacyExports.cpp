// The privacy-screen exports: posted to the main queue, in order.
#include "VtNative.h"
#include "frame/Export.h"
#include "frame/Post.h"
#include "privacy/BlankOverlay.h"
#include "privacy/WallpaperHider.h"

extern "C" {

void vt_wallpaper_hide(int32_t on) noexcept {
  vt::absorb([on] { vt::postFlag(vt::WallpaperHider::shared(), on); });
}

void vt_wallpaper_repair(void) noexcept {
  vt::absorb([] { vt::WallpaperHider::shared().repairLeftover(); });
}

void vt_blank(int32_t on) noexcept {
  vt::absorb([on] { vt::postFlag(vt::BlankOverlay::shared(), on); });
}

} // extern "C"
