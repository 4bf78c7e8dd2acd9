// The VNC server (neatvnc on its own event loop thread): it takes the
// relayed viewer on a private socket, sends the frames the host polls from
// the library, only where they changed, and hands the viewer's input and
// clipboard to the session.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

struct aml;
struct nvnc;
struct nvnc_display;
struct nvnc_fb;
struct nvnc_fb_pool;

namespace rfb {

class Server {
public:
  struct Hooks {
    std::function<void(uint32_t keysym, bool down)> key;
    std::function<void(int x, int y, uint8_t buttons)> pointer;
    std::function<void(const std::string &latin1)> cutText;
    // Set to require VeNCrypt (TLS with a user name and password).
    std::function<bool(const std::string &user, const std::string &password)> authenticate;
    // On the loop's thread at every poll (the session's clipboard check).
    std::function<void()> tick;
  };

  explicit Server(Hooks hooks);
  ~Server();

  // Serves `width` x `height` pixels at the socket `path`; with tlsKey and
  // tlsCert (PEM files) and an authenticate hook, viewers must log in.
  bool open(const std::string &path, int width, int height, const std::string &name, const std::string &tlsKey,
            const std::string &tlsCert);
  void start();
  void stop();

  // Any thread: start or stop sending captured frames; stopping shows the
  // viewer a black screen again. Starting returns once the first frame is
  // the viewer's (at most 2 s), so that a viewer served next never starts
  // with the black screen.
  void capture(bool on);
  // The loop's thread only: the text goes to the viewer's clipboard.
  void sendCutText(const std::string &latin1);

private:
  void onTick();
  bool pollFrame(); // whether a new frame was sent
  bool feed(nvnc_fb *fb, bool whole); // whether anything changed and went out

  Hooks hooks_;
  aml *loop_ = nullptr;
  nvnc *server_ = nullptr;
  nvnc_display *display_ = nullptr;
  nvnc_fb_pool *pool_ = nullptr;
  nvnc_fb *previous_ = nullptr;
  // A buffer that was polled into but not fed (no new frame, or nothing
  // changed), kept for the next poll: neatvnc's pool takes a buffer back
  // only once a display let go of it, and one let go of otherwise is freed,
  // so each poll would map and fault in a whole frame anew.
  nvnc_fb *spare_ = nullptr;
  int width_ = 0, height_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> capturing_{false}, black_{true};
  std::atomic<int> credit_{0}; // frames that may be fed before the viewer asks again
  // The loop's thread only: the last update fed was large; a viewer's
  // request waits for a frame; a frame was fed that no request took yet.
  bool large_ = false, asked_ = false, ahead_ = false;
  std::atomic<bool> fresh_{false}; // a session began: its first request polls at once
  unsigned ticks_ = 0;
  std::atomic<uint64_t> framesSent_{0};
  std::thread thread_;
  std::thread::id loopThread_;
};

} // namespace rfb
