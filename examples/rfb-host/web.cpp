#include "web.h"

#include <arpa/inet.h>
#include <httplib.h>

#include "page.h"
#include "session.h"

namespace rfb {
namespace {

std::string lowered(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The host name of a Host header ("name:port", "[v6]:port").
std::string hostOf(const std::string &authority) {
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    return close == std::string::npos ? std::string() : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

bool isLoopback(const std::string &host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// A page of another site open in the technician's browser reaches a
// loopback server too: its requests name a foreign Origin, or, through a
// name of its own that resolves to this machine, a foreign Host; and a
// cross-site form or text/plain POST needs no consent of ours, while a JSON
// body does (the browser asks first, and is not answered). 0: served.
int refusal(const httplib::Request &req, std::string &why) {
  std::string host = lowered(req.get_header_value("Host"));
  if (!isLoopback(hostOf(host))) {
    why = "the Host header must name this machine by a loopback address or localhost";
    return 403;
  }
  if (req.has_header("Origin") && lowered(req.get_header_value("Origin")) != "http://" + host) {
    why = "requests from another origin are refused";
    return 403;
  }
  if (req.method == "POST") {
    std::string media = lowered(req.get_header_value("Content-Type"));
    media = media.substr(0, media.find(';'));
    media.erase(media.find_last_not_of(" \t") + 1);
    if (media != "application/json") {
      why = "the body must be application/json";
      return 415;
    }
  }
  return 0;
}

} // namespace

Web::Web(Session &session, std::string novncFolder, std::string websocket)
    : session_(session), novnc_(std::move(novncFolder)), websocket_(std::move(websocket)),
      server_(std::make_unique<httplib::Server>()) {}

Web::~Web() { stop(); }

int Web::listen(int port) {
  auto &s = *server_;
  s.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
    std::string why;
    int status = refusal(req, why);
    if (status == 0) return httplib::Server::HandlerResponse::Unhandled;
    res.status = status;
    res.set_content(why + "\n", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });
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
