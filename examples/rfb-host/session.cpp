/*
 * Carries one viewer at a time from connection through login and consent to an active session, and
 * back to idle. The phase gates the rest: admit() moves Idle to Connecting, a granted consent()
 * goes on to Active through begin(), and closed() returns to Idle. Input, privacy controls and
 * clipboard text pass only while Active. The relay, the server and the web page call in, so lock_
 * guards the shared state. It is not recursive: begin() and toggle() take it themselves, while
 * end() and showRows() expect it held.
 */
#include "session.h"

#include <cstdio>

#include "VtNative.h"
#include "server.h"

namespace rfb {
namespace {

constexpr const char *kWaiting = "Waiting for a technician";

// RFB's clipboard text is Latin-1; the library's is UTF-8.
std::string utf8Of(const std::string &latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A Latin-1 byte equals its code point, so two UTF-8 bytes always suffice: 0xe9 becomes 0xc3
      // 0xa9.
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

std::string latin1Of(const std::string &utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = c;
    size_t n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    if (n > 1 && i + n <= utf8.size()) {
      // The mask keeps the lead byte's payload: 0x1f, 0x0f or 0x07 for 2, 3 or 4 bytes. 0xc3 0xa9
      // gives 3, then (3 << 6) | 0x29 = 0xe9.
      cp = c & (0x3f >> (n - 1));
      for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
    }
    // A character beyond Latin-1 becomes a single '?', however many bytes it took: the euro sign's
    // three bytes give U+20AC, hence one '?'.
    out += cp < 0x100 ? static_cast<char>(cp) : '?';
    i += n;
  }
  return out;
}

// Compares without stopping at the first difference, so that the time taken
// tells nothing about the password.
bool sameSecret(const std::string &a, const std::string &b) {
  // Unequal lengths count as a difference from the start; otherwise "ab" would match "abc", since
  // the loop covers only a's bytes.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
  return diff == 0;
}

} // namespace

Session::Session(SessionOptions options) : options_(std::move(options)) {}

std::string Session::admit(const std::string &address) {
  std::lock_guard<std::mutex> hold(lock_);
  if (phase_ != Phase::Idle) return "Another technician is connected to this machine.";
  phase_ = Phase::Connecting;
  address_ = address;
  std::printf("rfb-host: viewer at %s connects\n", address.c_str());
  std::fflush(stdout);
  // With a password the consent follows the login (authenticate); without,
  // the viewer waits for it before the server sees it.
  return options_.password.empty() ? "\x01ask" : "";
}

std::string Session::ask(const std::string &address) {
  std::string reason = consent("Viewer at " + address);
  if (!reason.empty()) {
    // Without this the phase would stay Connecting until closed(), and admit() would turn the next
    // viewer away.
    std::lock_guard<std::mutex> hold(lock_);
    phase_ = Phase::Idle;
  }
  return reason;
}

bool Session::authenticate(const std::string &user, const std::string &password) {
  std::string address;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (phase_ != Phase::Connecting) {
      std::printf("rfb-host: a login came for no viewer that is connecting\n");
      std::fflush(stdout);
      return false;
    }
    address = address_;
  }
  // The user name is not compared with anything; it must only be non-empty, as it names the
  // technician in the consent question and on the panel.
  if (user.empty() || !sameSecret(password, options_.password)) {
    std::printf("rfb-host: viewer at %s gave a wrong user name or password\n", address.c_str());
    std::fflush(stdout);
    return false;
  }
  // The relay's close ends the connecting phase of a refused viewer.
  return consent(user + " (" + address + ")").empty();
}

// Call without lock_: the question may stay open for consentSeconds, during which state() and
// closed() must still get through, and begin() takes the lock itself.
std::string Session::consent(const std::string &name) {
  vt_panel_set_status(("Asking to allow " + name).c_str(), VT_STATUS_BLUE);
  int32_t answer = vt_consent_ask(name.c_str(), options_.consentSeconds);
  if (answer == VT_CONSENT_ALLOWED) {
    begin(name);
    return "";
  }
  vt_panel_set_status(kWaiting, VT_STATUS_AMBER);
  const char *reason = answer == VT_CONSENT_UNANSWERED ? "The person at the machine did not answer in time."
                                                       : "The person at the machine refused the connection.";
  std::printf("rfb-host: %s: %s\n", name.c_str(), reason);
  std::fflush(stdout);
  return reason;
}

void Session::begin(const std::string &name) {
  std::lock_guard<std::mutex> hold(lock_);
  phase_ = Phase::Active;
  technician_ = name;
  vt_panel_set_status(("Connected: " + name).c_str(), VT_STATUS_GREEN);
  vt_banner_show((name + " is working on this computer").c_str());
  double w = 0, h = 0;
  int32_t pw = 0, ph = 0;
  // pointer() divides by scale_, so a failed query or a scale of zero or less falls back to 1.
  if (vt_screen_geometry(options_.display, &originX_, &originY_, &w, &h, &pw, &ph, &scale_) != VT_SCREEN_OK ||
      scale_ <= 0)
    scale_ = 1;
  int32_t result = vt_capture_start(options_.display, 1, nullptr, nullptr);
  if (result != VT_CAPTURE_OK) std::fprintf(stderr, "rfb-host: capture did not start (%d)\n", result);
  // Starting from the current count keeps text copied before the session from being sent to the
  // viewer.
  seenClipboard_ = vt_clipboard_changecount();
  ownClipboard_ = -1;
  lastX_ = lastY_ = -1;
  buttons_ = 0;
  modifiers_ = {};
  swallowed_.clear();
  showRows();
  if (server_) server_->capture(true);
  std::printf("rfb-host: session with %s\n", name.c_str());
  std::fflush(stdout);
}

void Session::closed() {
  std::lock_guard<std::mutex> hold(lock_);
  bool active = phase_ == Phase::Active;
  phase_ = Phase::Idle;
  if (!active) return;
  end();
}

// In reverse of what the session did; called with lock_ held.
void Session::end() {
  // The server stops polling frames before the library's capture stops, the mirror of the order in
  // begin().
  if (server_) server_->capture(false);
  vt_input_reset();
  vt_capture_stop();
  if (locked_) vt_input_lock(0);
  if (blank_) vt_blank(0);
  if (wallpaper_) vt_wallpaper_hide(0);
  locked_ = blank_ = wallpaper_ = false;
  vt_banner_hide();
  vt_panel_set_rows("");
  vt_panel_set_status(kWaiting, VT_STATUS_AMBER);
  std::printf("rfb-host: session with %s ended\n", technician_.c_str());
  std::fflush(stdout);
  technician_.clear();
}

void Session::showRows() {
  auto onOff = [](bool on) { return on ? "on" : "off"; };
  vt_panel_set_rows(("Technician\t" + technician_ + "\nScreen blanked\t" + onOff(blank_) + "\nInput locked\t" +
                     onOff(locked_) + "\nWallpaper hidden\t" + onOff(wallpaper_))
                        .c_str());
}

bool Session::toggle(Privacy what) {
  std::lock_guard<std::mutex> hold(lock_);
  if (phase_ != Phase::Active) return false;
  switch (what) {
  case Privacy::Blank:
    // The flag flips first and its new value is passed on, so end() later undoes just the controls
    // that are on.
    blank_ = !blank_;
    vt_blank(blank_);
    break;
  case Privacy::Lock:
    locked_ = !locked_;
    vt_input_lock(locked_);
    break;
  case Privacy::Wallpaper:
    wallpaper_ = !wallpaper_;
    vt_wallpaper_hide(wallpaper_);
    break;
  }
  showRows();
  return true;
}

Session::State Session::state() {
  std::lock_guard<std::mutex> hold(lock_);
  return {phase_ == Phase::Active, blank_, locked_, wallpaper_, technician_};
}

void Session::key(uint32_t keysym, bool down) {
  Key k = keyOf(keysym);
  Privacy chord{};
  bool isChord = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (phase_ != Phase::Active || k.code < 0) return;
    uint64_t flags = modifiers_.apply(k, down);
    // Control+Option+Shift with B, L or W: the privacy controls from any
    // viewer's keyboard; the chord's key itself never reaches the desktop.
    constexpr uint64_t kChord = VT_FLAG_CONTROL | VT_FLAG_OPTION | VT_FLAG_SHIFT;
    if (down && (flags & kChord) == kChord &&
        (k.code == VT_KEY_B || k.code == VT_KEY_L || k.code == VT_KEY_W)) {
      swallowed_.insert(k.code);
      chord = k.code == VT_KEY_B ? Privacy::Blank : k.code == VT_KEY_L ? Privacy::Lock : Privacy::Wallpaper;
      isChord = true;
    } else if (!down && swallowed_.erase(k.code)) {
      // The release is matched by key code alone, so it is held back even if the viewer let go of
      // Shift before B.
      return;
    } else {
      vt_input_key(k.code, down, flags);
    }
  }
  // Runs after the block has released lock_, which toggle() takes again; calling it inside would
  // deadlock.
  if (isChord) toggle(chord);
}

void Session::pointer(int x, int y, uint8_t buttons) {
  std::lock_guard<std::mutex> hold(lock_);
  if (phase_ != Phase::Active) return;
  // Framebuffer pixels become desktop coordinates: x = 100 on a display with origin 1280 and scale
  // 2 gives 1280 + 50 = 1330.
  double px = originX_ + x / scale_, py = originY_ + y / scale_;
  // RFB sends the whole button state each time, so XOR finds the edges: from 1 to 5 only bit 4
  // changed, a right press with left still held.
  uint8_t changed = buttons ^ buttons_;
  // A pure button change at the same spot injects no extra move; an event that repeats both
  // position and buttons still does.
  if (x != lastX_ || y != lastY_ || !changed) vt_input_mouse(px, py, VT_BUTTON_NONE, 0, 0);
  lastX_ = x;
  lastY_ = y;
  // RFB's button bits: 1 left, 2 middle, 4 right; 8 and 16 the wheel up and
  // down, one line per press; 32 and 64 (sideways) have no axis in the
  // injector and are dropped.
  constexpr struct {
    uint8_t bit;
    int32_t button;
  } kButtons[] = {{1, VT_BUTTON_LEFT}, {2, VT_BUTTON_MIDDLE}, {4, VT_BUTTON_RIGHT}};
  for (auto b : kButtons)
    if (changed & b.bit) vt_input_mouse(px, py, b.button, (buttons & b.bit) != 0, 0);
  // The wheel acts on the press edge only; the release of bit 8 or 16 must not scroll again.
  if ((changed & buttons) & 8) vt_input_mouse(px, py, VT_BUTTON_NONE, 0, VT_WHEEL_LINE);
  if ((changed & buttons) & 16) vt_input_mouse(px, py, VT_BUTTON_NONE, 0, -VT_WHEEL_LINE);
  buttons_ = buttons;
}

void Session::cutText(const std::string &latin1) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (phase_ != Phase::Active) return;
  }
  vt_clipboard_set(utf8Of(latin1).c_str());
  // The change that this write made is not sent back to the viewer.
  ownClipboard_ = vt_clipboard_changecount();
}

void Session::tick() {
  if (!server_ || state().active == false) return;
  int64_t count = vt_clipboard_changecount();
  if (count == seenClipboard_) return;
  // Recorded before the check for our own write, so each change is handled once and not looked at
  // again on later polls.
  seenClipboard_ = count;
  if (count == ownClipboard_) return;
  char *text = vt_clipboard_get();
  // There is no text when the clipboard holds an image, for instance; then nothing is sent and the
  // viewer keeps what it had.
  if (text) server_->sendCutText(latin1Of(text));
  vt_free_string(text);
}

} // namespace rfb
