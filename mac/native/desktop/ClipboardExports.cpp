// The clipboard exports: plain text on the general pasteboard, on the
// caller's thread.
#include <atomic>

#include "VtNative.h"
#include "frame/Export.h"
#include "frame/Text.h"
#include "os/log.h"
#include "os/pasteboard.h"

namespace vt {
// The last read was denied: a run of denials writes one log line.
std::atomic<bool> clipboardDenied{false};
} // namespace vt

extern "C" {

int64_t vt_clipboard_changecount(void) noexcept {
  return vt::absorb(int64_t{0}, [] { return os::Pasteboard::generalPasteboard()->changeCount(); });
}

char *vt_clipboard_get(void) noexcept {
  return vt::absorb(static_cast<char *>(nullptr), []() -> char * {
    auto pasteboard = os::Pasteboard::generalPasteboard();
    // Which types are there is known without asking the person: a read,
    // which may ask, is made only when there is plain text to read.
    if (pasteboard->detectTypes({os::Pasteboard::typeString}).empty()) return nullptr;
    auto read = pasteboard->readString(os::Pasteboard::typeString);
    bool denied = read.status == os::Pasteboard::StringRead::Status::Denied;
    if (vt::clipboardDenied.exchange(denied) != denied && denied)
      os::log::write("vt_clipboard_get: the system denied reading the pasteboard");
    return read.status == os::Pasteboard::StringRead::Status::Text ? vt::textOut(read.text) : nullptr;
  });
}

int32_t vt_clipboard_access(void) noexcept {
  return vt::absorb(0, [] {
    switch (os::Pasteboard::generalPasteboard()->accessBehavior()) {
    case os::Pasteboard::AccessBehavior::AlwaysAllow: return 0;
    case os::Pasteboard::AccessBehavior::AlwaysDeny: return 2;
    case os::Pasteboard::AccessBehavior::Ask:
    case os::Pasteboard::AccessBehavior::Default: break;
    }
    return 1;
  });
}

int32_t vt_clipboard_set(const char *text) noexcept {
  return vt::absorb(-1, [text] {
    // A text too long to take whole is refused before the pasteboard changes.
    auto copy = vt::textIn(text);
    if (!copy) return -1;
    auto pasteboard = os::Pasteboard::generalPasteboard();
    pasteboard->clearContents(); // empty from here on, whether or not the write is taken
    return pasteboard->setString(*copy, os::Pasteboard::typeString) ? 0 : -1;
  });
}

} // extern "C"
