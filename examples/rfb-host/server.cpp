#include "server.h"

#include <drm_fourcc.h>
#include <fcntl.h>
#include <unistd.h>

#include <pixman.h>
extern "C" { // C headers without C++ guards
#include <aml.h>
#include <neatvnc.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "VtNative.h"
#include "tiles.h"

namespace rfb {
namespace {

// Each update the viewer asks for (it asks for the next once it has the
// last) lets one new frame be copied, compared and fed: so the loop's
// thread, which also writes the updates out, handles only frames a viewer
// takes, and a slow viewer or link gets a recent frame when it is ready
// rather than a queue of old ones. While the updates are large (a quarter
// of the screen or more), one frame may also be fed ahead of the request,
// so that the next update is ready to encode while the last one is still
// on its way; small updates arrive at once, and a frame fed ahead of them
// would only be one change older than the one the viewer could have had.
// A request that finds no frame fed ahead polls at once; polling every
// 4 ms after it keeps a new frame from waiting long; the session's checks
// run every 16 ms.
constexpr uint32_t kPollMs = 4;
constexpr int kTicksPerCheck = 4;
constexpr int kLargeShare = 4; // an update of at least 1/kLargeShare of the screen is large

Server *of(const void *object) { return static_cast<Server *>(nvnc_get_userdata(object)); }

void logLine(const nvnc_log_data *data, const char *message) {
  // neatvnc's own lines name users, never passwords.
  if (data->level <= NVNC_LOG_WARNING) std::fprintf(stderr, "rfb-host: neatvnc: %s\n", message);
}

} // namespace

Server::Server(Hooks hooks) : hooks_(std::move(hooks)) {}

Server::~Server() {
  stop();
  // The display holds the frame fed last; it lets go when it goes.
  if (server_ && display_) nvnc_remove_display(server_, display_);
  if (display_) nvnc_display_unref(display_);
  if (server_) nvnc_close(server_);
  if (previous_) nvnc_fb_unref(previous_);
  if (spare_) nvnc_fb_unref(spare_);
  if (pool_) nvnc_fb_pool_unref(pool_);
  if (loop_) aml_unref(loop_);
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

bool Server::open(const std::string &path, int width, int height, const std::string &name,
                  const std::string &tlsKey, const std::string &tlsCert) {
  width_ = width;
  height_ = height;
  nvnc_set_log_fn(logLine);
  nvnc_set_log_level(NVNC_LOG_WARNING);
  loop_ = aml_new();
  if (!loop_ || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  aml_set_default(loop_);
  aml_require_workers(loop_, 4); // neatvnc encodes on the loop's workers
  server_ = nvnc_open_unix(path.c_str());
  if (!server_) {
    std::fprintf(stderr, "rfb-host: the VNC server cannot listen at %s\n", path.c_str());
    return false;
  }
  nvnc_set_userdata(server_, this, nullptr);
  nvnc_set_name(server_, name.c_str());
  if (hooks_.authenticate) {
    auto check = [](const char *user, const char *password, void *self) {
      return static_cast<Server *>(self)->hooks_.authenticate(user, password);
    };
    if (!nvnc_has_auth() || nvnc_enable_auth(server_, tlsKey.c_str(), tlsCert.c_str(), check, this) != 0) {
      std::fprintf(stderr, "rfb-host: cannot require authentication (TLS key %s, certificate %s)\n", tlsKey.c_str(),
                   tlsCert.c_str());
      return false;
    }
  }
  nvnc_set_key_fn(server_, [](nvnc_client *client, uint32_t keysym, bool down) {
    of(nvnc_client_get_server(client))->hooks_.key(keysym, down);
  });
  nvnc_set_pointer_fn(server_, [](nvnc_client *client, uint16_t x, uint16_t y, nvnc_button_mask buttons) {
    of(nvnc_client_get_server(client))->hooks_.pointer(x, y, static_cast<uint8_t>(buttons));
  });
  nvnc_set_cut_text_receive_fn(server_, [](nvnc *server, const char *text, uint32_t length) {
    of(server)->hooks_.cutText(std::string(text, length));
  });
  nvnc_set_fb_req_fn(server_, [](nvnc_client *client, bool, uint16_t, uint16_t, uint16_t, uint16_t) {
    auto *self = of(nvnc_client_get_server(client));
    self->credit_ = std::min(self->credit_ + 1, self->large_ ? 2 : 1);
    self->asked_ = true;
    // A frame fed ahead is answered at once, and the next one is compared
    // and fed on a tick while this one is encoded and sent. Otherwise
    // neatvnc answers when this returns, from the frame fed last: the
    // newest frame is fed first, so that the answer is not one that waited
    // (the first of a session was fed while the viewer still logged in).
    bool fresh = self->fresh_.exchange(false);
    bool fedAhead = std::exchange(self->ahead_, false) && !fresh;
    if (fedAhead)
      self->asked_ = false;
    else if (self->capturing_ && self->credit_ > 0)
      self->pollFrame();
  });

  display_ = nvnc_display_new(0, 0);
  nvnc_add_display(server_, display_);
  pool_ = nvnc_fb_pool_new(static_cast<uint16_t>(width), static_cast<uint16_t>(height), DRM_FORMAT_XRGB8888,
                           static_cast<uint16_t>(width));
  // A viewer's first picture is black until a session captures: nothing of
  // the desktop reaches a viewer that the person at the machine did not allow.
  onTick();

  auto *ticker = aml_ticker_new(kPollMs, [](void *t) { static_cast<Server *>(aml_get_userdata(t))->onTick(); }, this,
                                nullptr);
  aml_start(loop_, ticker);
  aml_unref(ticker);
  auto *wake = aml_handler_new(wake_[0], [](void *h) { aml_exit(aml_get_default()); (void)h; }, this, nullptr);
  aml_start(loop_, wake);
  aml_unref(wake);
  return true;
}

void Server::start() {
  thread_ = std::thread([this] {
    aml_set_default(loop_);
    aml_run(loop_);
  });
  loopThread_ = thread_.get_id(); // before the relay's thread, which reads it, starts
}

void Server::stop() {
  if (!thread_.joinable()) return;
  char q = 'q';
  (void)!write(wake_[1], &q, 1);
  thread_.join();
}

void Server::capture(bool on) {
  capturing_ = on;
  if (!on) {
    black_ = true;
    return;
  }
  credit_ = 1; // the first frame goes out at once, asked for or not
  fresh_ = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  uint64_t sent = framesSent_;
  // On the loop's own thread (a login's consent) the ticks wait for this
  // call, so it polls itself.
  bool onLoop = std::this_thread::get_id() == loopThread_;
  while (std::chrono::steady_clock::now() < deadline && framesSent_ == sent) {
    if (onLoop && pollFrame()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Server::sendCutText(const std::string &latin1) {
  nvnc_send_cut_text(server_, latin1.data(), static_cast<uint32_t>(latin1.size()));
}

bool Server::feed(nvnc_fb *fb, bool whole) {
  pixman_region16_t damage;
  pixman_region_init(&damage);
  if (whole || !previous_) {
    pixman_region_union_rect(&damage, &damage, 0, 0, width_, height_);
  } else {
    changedTiles(static_cast<const uint8_t *>(nvnc_fb_get_addr(previous_)),
                 static_cast<const uint8_t *>(nvnc_fb_get_addr(fb)), width_, height_, &damage);
  }
  bool changed = pixman_region_not_empty(&damage);
  if (changed && !whole) {
    int count = 0;
    int64_t area = 0;
    const pixman_box16_t *boxes = pixman_region_rectangles(&damage, &count);
    for (int i = 0; i < count; ++i)
      area += static_cast<int64_t>(boxes[i].x2 - boxes[i].x1) * (boxes[i].y2 - boxes[i].y1);
    large_ = area * kLargeShare >= static_cast<int64_t>(width_) * height_;
  }
  if (changed) {
    // A waiting request is answered with this frame; otherwise it waits for the next.
    if (!std::exchange(asked_, false)) ahead_ = true;
    nvnc_display_feed_buffer(display_, fb, &damage);
    if (previous_) nvnc_fb_unref(previous_);
    previous_ = fb; // kept to compare the next frame with
  } else {
    spare_ = fb;
  }
  pixman_region_fini(&damage);
  return changed;
}

void Server::onTick() {
  if (hooks_.tick && ++ticks_ % kTicksPerCheck == 0) hooks_.tick();
  if (black_.exchange(false)) {
    nvnc_fb *fb = nvnc_fb_pool_acquire(pool_);
    if (fb) {
      std::memset(nvnc_fb_get_addr(fb), 0, static_cast<size_t>(width_) * height_ * 4);
      feed(fb, true);
    }
  }
  if (capturing_ && credit_ > 0) pollFrame();
}

bool Server::pollFrame() {
  nvnc_fb *fb = std::exchange(spare_, nullptr);
  if (!fb) fb = nvnc_fb_pool_acquire(pool_);
  if (!fb) return false;
  int32_t w = 0, h = 0;
  int64_t bytes = static_cast<int64_t>(width_) * height_ * 4;
  int32_t got = vt_capture_frame(static_cast<uint8_t *>(nvnc_fb_get_addr(fb)),
                                 static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX)), &w, &h);
  // Frames of another size than the one the viewer was told (a display
  // that changed its mode) are not sent.
  if (got != VT_FRAME_NEW || w != width_ || h != height_ || !capturing_) {
    spare_ = fb;
    return false;
  }
  if (feed(fb, false)) --credit_;
  ++framesSent_;
  return true;
}

} // namespace rfb
