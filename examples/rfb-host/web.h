// The technician's page, served by the host on loopback: the noVNC view
// (Debian's novnc files, reaching the VNC server through websockify) with
// the privacy controls and their state.
#pragma once

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace rfb {

class Session;

class Web {
public:
  // websocket: the address the page's viewer connects to (websockify's).
  Web(Session &session, std::string novncFolder, std::string websocket);
  ~Web();
  // Serves at 127.0.0.1:port (0 picks one); the port, or -1.
  int listen(int port);
  void stop();

private:
  Session &session_;
  std::string novnc_, websocket_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
};

} // namespace rfb
