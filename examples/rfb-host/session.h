// One technician's session, in the order a host runs it: consent, capture,
// the technician's input and clipboard, the privacy controls, and on
// disconnect everything undone in reverse.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "keys.h"

namespace rfb {

class Server;

enum class Privacy { Blank, Lock, Wallpaper };

struct SessionOptions {
  int display = 0;
  int consentSeconds = 30;
  std::string password; // empty: no authentication (loopback only)
};

class Session {
public:
  explicit Session(SessionOptions options);
  void attach(Server *server) { server_ = server; }

  // The relay's hooks (see Relay::Hooks).
  std::string admit(const std::string &address);
  std::string ask(const std::string &address);
  void closed();
  // The server's: the VeNCrypt login of the viewer admitted last, and its
  // consent. Only one viewer is ever admitted at a time.
  bool authenticate(const std::string &user, const std::string &password);
  void key(uint32_t keysym, bool down);
  void pointer(int x, int y, uint8_t buttons);
  void cutText(const std::string &latin1);
  void tick();

  // The technician's privacy controls, while a session runs; false when none
  // does.
  bool toggle(Privacy what);
  struct State {
    bool active = false, blank = false, lock = false, wallpaper = false;
    std::string technician;
  };
  State state();

private:
  // The consent of the person at the machine for `name`; empty when
  // allowed (the session began), else the reason to tell the viewer.
  std::string consent(const std::string &name);
  void begin(const std::string &name);
  void end();
  void showRows();

  SessionOptions options_;
  Server *server_ = nullptr;
  std::mutex lock_; // the state below, and the injector's one caller at a time
  enum class Phase { Idle, Connecting, Active } phase_ = Phase::Idle;
  std::string address_, technician_;
  bool blank_ = false, locked_ = false, wallpaper_ = false;
  double originX_ = 0, originY_ = 0, scale_ = 1;
  int lastX_ = -1, lastY_ = -1;
  uint8_t buttons_ = 0;
  Modifiers modifiers_;
  std::set<int32_t> swallowed_; // keys of a chord, whose release is not sent
  std::atomic<int64_t> seenClipboard_{0}, ownClipboard_{-1};
};

} // namespace rfb
