// The control API of the desktop context: the pasteboard and the workspace.
#include "control/context.h"

#include "config/configuration.h"
#include "control/control.h"
#include "os/pasteboard.h"
#include "pasteboard/pasteboardtext.h"
#include "vtos.h"
#include "workspace/pictures.h"
#include "workspace/urls.h"

namespace headless::control {

// Builds an object whose members vtos_state_json merges into the top level of its own state, so a
// name used here must not be one that function has already set.
nlohmann::json contextState() {
  auto pictures = nlohmann::json::array();
  // config() returns a copy, which the loop keeps alive until it ends, so a configuration change
  // meanwhile cannot disturb the iteration.
  for (const auto &screen : Configuration::shared().config().screens)
    pictures.push_back({{"displayID", screen.displayID},
                        {"picture", screen.desktopPicture.empty() ? nlohmann::json() : nlohmann::json(screen.desktopPicture)},
                        {"options", desktopPictureOptions(screen.displayID)}});
  auto pasteboard = os::Pasteboard::generalPasteboard();
  // Without text the member becomes null, which keeps "no text" apart from an empty string.
  auto text = pasteboardText();
  auto urls = openedURLs();
  // Each element is a pair that starts with a string, which is what makes the JSON library build
  // an object here and not an array.
  return {
      {"pasteboard",
       {{"changeCount", pasteboard->changeCount()},
        {"text", text ? nlohmann::json(*text) : nlohmann::json()},
        {"types", pasteboard->types()}}},
      {"openedURLs", std::move(urls.entries)},
      {"openedURLsTotal", urls.total},
      {"desktopPictures", pictures},
  };
}

} // namespace headless::control

extern "C" {

int32_t vtos_pasteboard_put_image(void) {
  // The smallest PNG: one opaque pixel.
  static const uint8_t png[] = {0x89, 'P',  'N',  'G',  0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 'I',
                                'H',  'D',  'R',  0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02,
                                0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 'I',  'D',
                                'A',  'T',  0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01,
                                0x00, 0x18, 0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00, 0x00, 'I',  'E',  'N',  'D',
                                0xae, 0x42, 0x60, 0x82};
  return headless::control::guarded(-1, [] {
    auto pasteboard = os::Pasteboard::generalPasteboard();
    // Clearing comes first, so the image does not join earlier contents.
    pasteboard->clearContents();
    // The byte array is static, so the lambda reaches it without a capture.
    return pasteboard->setData(std::vector<uint8_t>(std::begin(png), std::end(png)), os::Pasteboard::typePNG) ? 0 : -1;
  });
}

} // extern "C"
