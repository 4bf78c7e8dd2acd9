// The clipboard exports: plain text on the general pasteboard, on the
// caller's thread.
#include "VtNative.h"
#include "frame/Export.h"
#include "frame/Text.h"
#include "os/pasteboard.h"

extern "C" {

int64_t vt_clipboard_changecount(void) noexcept {
  return vt::absorb(int64_t{0}, [] { return os::Pasteboard::generalPasteboard()->changeCount(); });
}

char *vt_clipboard_get(void) noexcept {
  return vt::absorb(static_cast<char *>(nullptr), []() -> char * {
    auto read = os::Pasteboard::generalPasteboard()->readString(os::Pasteboard::typeString);
    return read.status == os::Pasteboard::StringRead::Status::Text ? vt::textOut(read.text) : nullptr;
  });
}

int32_t vt_clipboard_set(const char *text) noexcept {
  return vt::absorb(-1, [text] {
    std::string copy = vt::textIn(text);
    auto pasteboard = os::Pasteboard::generalPasteboard();
    pasteboard->clearContents(); // empty from here on, whether or not the write is taken
    return pasteboard->setString(copy, os::Pasteboard::typeString) ? 0 : -1;
  });
}

} // extern "C"
