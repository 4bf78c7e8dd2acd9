// The consent and notice exports.
#include "VtNative.h"
#include "frame/Export.h"
#include "frame/Post.h"
#include "frame/Text.h"
#include "notices/Banner.h"
#include "notices/ConsentController.h"

extern "C" {

int32_t vt_consent_ask(const char *name, int32_t seconds) noexcept {
  return vt::absorb(vt::ConsentController::refused,
                    [&] { return vt::ConsentController::ask(vt::lineIn(name), seconds); });
}

void vt_banner_show(const char *text) noexcept {
  vt::absorb([&] {
    auto &banner = vt::Banner::shared();
    vt::postToMain([&banner, copy = vt::lineIn(text)] { banner.show(copy); });
  });
}

void vt_banner_hide(void) noexcept {
  vt::absorb([] { vt::postPlain(vt::Banner::shared(), &vt::Banner::hide); });
}

} // extern "C"
