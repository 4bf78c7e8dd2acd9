#include "web.h"

#include <httplib.h>

#include "page.h"
#include "session.h"

namespace rfb {

Web::Web(Session &session, std::string novncFolder, std::string websocket)
    : session_(session), novnc_(std::move(novncFolder)), websocket_(std::move(websocket)),
      server_(std::make_unique<httplib::Server>()) {}

Web::~Web() { stop(); }

int Web::listen(int port) {
  auto &s = *server_;
  s.Get("/", [this](const httplib::Request &, httplib::Response &res) {
    std::string page = kPage;
    page.replace(page.find("WEBSOCKET"), 9, websocket_);
    res.set_content(page, "text/html; charset=utf-8");
  });
  // Debian's noVNC modules, read only, under /novnc/.
  if (!s.set_mount_point("/novnc", novnc_)) return -1;
  s.Get("/api/state", [this](const httplib::Request &, httplib::Response &res) {
    Session::State st = session_.state();
    auto flag = [](bool on) { return on ? "true" : "false"; };
    std::string who;
    for (char c : st.technician)
      if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) who += c;
    res.set_content(std::string("{\"connected\": ") + flag(st.active) + ", \"technician\": \"" + who +
                        "\", \"blank\": " + flag(st.blank) + ", \"lock\": " + flag(st.lock) +
                        ", \"wallpaper\": " + flag(st.wallpaper) + "}",
                    "application/json");
  });
  // The controls act only on a session that runs: nobody else's screen.
  s.Post(R"(/api/toggle/(blank|lock|wallpaper))", [this](const httplib::Request &req, httplib::Response &res) {
    std::string what = req.matches[1];
    Privacy p = what == "blank" ? Privacy::Blank : what == "lock" ? Privacy::Lock : Privacy::Wallpaper;
    res.status = session_.toggle(p) ? 200 : 409;
  });
  int bound = port == 0 ? s.bind_to_any_port("127.0.0.1") : (s.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) return -1;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return bound;
}

void Web::stop() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

} // namespace rfb
