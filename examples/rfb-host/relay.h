// The host's listening socket: it accepts viewers on the network address,
// refuses those it cannot serve with an RFB failure and a reason, and relays
// the one it serves to the VNC server's private socket.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace rfb {

class Relay {
public:
  struct Hooks {
    // A viewer connected (its address as "host:port"). Answers whether it
    // may be served: an empty text relays it to the server at once; any
    // other text refuses it with that reason. Called on the relay's thread.
    std::function<std::string(const std::string &address)> admit;
    // Asked when `admit` answered "ask": runs on a thread of its own and
    // answers as `admit` does (empty: relay, else the reason).
    std::function<std::string(const std::string &address)> ask;
    // The served viewer's connection closed (either side).
    std::function<void()> closed;
  };
  static constexpr const char *kAsk = "\x01ask";

  Relay(Hooks hooks, std::string serverSocket);
  ~Relay();

  // Listens at address:port (port 0 picks a free one); the port, or -1 with
  // a line on stderr.
  int listen(const std::string &address, int port);
  void start();
  // Closes every connection (the served one's `closed` is called) and joins
  // the threads; the consent under way is waited for.
  void stop();

private:
  void run();
  Hooks hooks_;
  std::string serverSocket_;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

} // namespace rfb
