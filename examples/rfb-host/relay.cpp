#include "relay.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace rfb {
namespace {

using Clock = std::chrono::steady_clock;

// A viewer being told why it is not served gets this long to send its
// protocol version.
constexpr auto kRefusalTime = std::chrono::seconds(5);
// Our own server answers the handshake from its event loop, which also
// compares and sends frames: on a loaded machine (or under a sanitizer) it
// may take longer than a viewer is given.
constexpr auto kServerTime = std::chrono::seconds(30);
constexpr size_t kMaxRefusing = 16;
constexpr size_t kChunk = 256 * 1024;

void nonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

std::string peerOf(const sockaddr_storage &a) {
  char host[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (a.ss_family == AF_INET) {
    auto *in = reinterpret_cast<const sockaddr_in *>(&a);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&a);
  inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
  // Appended piece by piece: GCC 12 warns (wrongly) of an overlap in "[" + std::string.
  std::string text = "[";
  text += host;
  text += "]:";
  text += std::to_string(ntohs(in6->sin6_port));
  return text;
}

// Sends all of `data` on a non-blocking socket with a little patience: the
// handshake messages are small and the socket fresh.
void sendAll(int fd, const std::string &data) {
  size_t off = 0;
  auto deadline = Clock::now() + std::chrono::seconds(1);
  while (off < data.size() && Clock::now() < deadline) {
    ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n > 0) {
      off += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A viewer that is told no: the server's version went out; once the
// viewer's comes, the failure with the reason follows in the form of the
// version it chose.
struct Refusal {
  int fd;
  Clock::time_point deadline;
  std::string reason;
  char version[12] = {};
  size_t got = 0;
};

bool finishRefusal(Refusal &r) {
  ssize_t n = recv(r.fd, r.version + r.got, sizeof r.version - r.got, 0);
  if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
  r.got += static_cast<size_t>(n);
  if (r.got < sizeof r.version) return true;
  int major = 0, minor = 0;
  std::sscanf(r.version, "RFB %3d.%3d", &major, &minor);
  std::string reason = be32(static_cast<uint32_t>(r.reason.size())) + r.reason;
  // 3.7 and later: an empty list of security types; 3.3: security type 0.
  sendAll(r.fd, (minor >= 7 ? std::string(1, '\0') : be32(0)) + reason);
  return false;
}

// Reads exactly `size` bytes from a non-blocking socket by the deadline.
bool readAll(int fd, char *into, size_t size, Clock::time_point deadline) {
  size_t got = 0;
  while (got < size) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) return false;
    ssize_t n = recv(fd, into + got, size - got, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    if (n > 0) got += static_cast<size_t>(n);
  }
  return true;
}

// The server speaks RFB 3.8 only. The version exchange passes through the
// relay, which speaks 3.3 for a viewer that asks for it: it chooses the
// server's security type None for the viewer (3.3 lets the server choose)
// and drops the security result that 3.3 does not have. False when the
// viewer cannot be served; `reason` then says why, when it can be told.
bool handshake(int client, int server, std::string &reason) {
  auto deadline = Clock::now() + kServerTime; // for the server's answers
  char version[12];
  if (!readAll(server, version, sizeof version, deadline)) return false;
  sendAll(client, std::string(version, sizeof version));
  if (!readAll(client, version, sizeof version, Clock::now() + kRefusalTime)) return false;
  int major = 0, minor = 0;
  std::sscanf(version, "RFB %3d.%3d", &major, &minor);
  if (major != 3 || minor >= 8 || minor < 3) {
    sendAll(server, std::string(version, sizeof version));
    return true; // the server answers for itself
  }
  sendAll(server, "RFB 003.008\n");
  unsigned char count = 0;
  char types[255];
  if (!readAll(server, reinterpret_cast<char *>(&count), 1, deadline) || count == 0 ||
      !readAll(server, types, count, deadline))
    return false;
  if (std::memchr(types, 1, count) == nullptr) {
    reason = "This host needs a viewer that speaks RFB 3.8 with VeNCrypt.";
    return false;
  }
  char none = 1, result[4];
  sendAll(server, std::string(1, none));
  sendAll(client, be32(1));
  return readAll(server, result, sizeof result, deadline) && std::memcmp(result, "\0\0\0\0", 4) == 0;
}

// One direction of the relay: bytes read from one side wait here until
// the other side takes them.
struct Pipe {
  std::vector<char> buffer = std::vector<char>(kChunk);
  size_t begin = 0, end = 0;
  bool empty() const { return begin == end; }
  // False when the connection is over.
  bool fill(int from) {
    ssize_t n = recv(from, buffer.data(), buffer.size(), 0);
    if (n > 0) {
      begin = 0;
      end = static_cast<size_t>(n);
      return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
  }
  bool drain(int to) {
    ssize_t n = send(to, buffer.data() + begin, end - begin, MSG_NOSIGNAL);
    if (n > 0) begin += static_cast<size_t>(n);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
  }
};

// neatvnc's end of the served connection: the socket in this process bound
// to the server's path that is not the listening one. Its send buffer is
// widened to what the system allows (net.core.wmem_max): neatvnc writes an
// update in one piece and moves what is left to the front of it after each
// partial write, so with the default buffer (about 200 KB) a whole 5K frame
// in Raw costs it hundreds of moves of up to 59 MB.
void widenServerEnd(const std::string &path) {
  DIR *fds = opendir("/proc/self/fd");
  if (!fds) return;
  int wmemMax = 4 * 1024 * 1024;
  if (std::FILE *f = std::fopen("/proc/sys/net/core/wmem_max", "r")) {
    if (std::fscanf(f, "%d", &wmemMax) != 1) wmemMax = 4 * 1024 * 1024;
    std::fclose(f);
  }
  while (dirent *e = readdir(fds)) {
    int fd = std::atoi(e->d_name);
    if (fd <= 2 || fd == dirfd(fds)) continue;
    int domain = 0, listening = 1;
    socklen_t len = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 || domain != AF_UNIX) continue;
    len = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || listening) continue;
    sockaddr_un un{};
    len = sizeof un;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&un), &len) != 0 || len <= sizeof(sa_family_t)) continue;
    if (std::strncmp(un.sun_path, path.c_str(), sizeof un.sun_path) != 0) continue;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &wmemMax, sizeof wmemMax);
  }
  closedir(fds);
}

} // namespace

Relay::Relay(Hooks hooks, std::string serverSocket) : hooks_(std::move(hooks)), serverSocket_(std::move(serverSocket)) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

Relay::~Relay() {
  stop();
  if (listenFd_ >= 0) close(listenFd_);
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

int Relay::listen(const std::string &address, int port) {
  addrinfo hints{}, *found = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  std::string host = address;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (int e = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); e != 0) {
    std::fprintf(stderr, "rfb-host: %s is not a numeric address: %s\n", address.c_str(), gai_strerror(e));
    return -1;
  }
  int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 8) != 0) {
    std::fprintf(stderr, "rfb-host: cannot listen at %s port %d: %s\n", address.c_str(), port, std::strerror(errno));
    if (fd >= 0) close(fd);
    freeaddrinfo(found);
    return -1;
  }
  freeaddrinfo(found);
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &len);
  listenFd_ = fd;
  nonBlocking(fd);
  return ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in *>(&bound)->sin_port
                                          : reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port);
}

void Relay::start() { thread_ = std::thread([this] { run(); }); }

void Relay::stop() {
  if (!thread_.joinable()) return;
  char q = 'q';
  (void)!write(wake_[1], &q, 1);
  thread_.join();
}

void Relay::run() {
  std::vector<Refusal> refusing;
  int client = -1, server = -1; // the served viewer and its server connection
  bool served = false;          // `closed` is owed once it ends
  std::thread asker;
  std::mutex answerLock;
  std::string answer;
  Pipe up, down; // viewer → server, server → viewer

  auto refuse = [&](int fd, std::string reason) {
    if (refusing.size() >= kMaxRefusing) {
      close(fd);
      return;
    }
    sendAll(fd, "RFB 003.008\n");
    refusing.push_back({fd, Clock::now() + kRefusalTime, std::move(reason)});
  };
  auto serve = [&] {
    served = true;
    server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    std::snprintf(un.sun_path, sizeof un.sun_path, "%s", serverSocket_.c_str());
    if (server < 0 || connect(server, reinterpret_cast<sockaddr *>(&un), sizeof un) != 0) {
      std::fprintf(stderr, "rfb-host: the VNC server does not answer: %s\n", std::strerror(errno));
      if (server >= 0) close(server);
      server = -1;
      return false;
    }
    nonBlocking(server);
    std::string reason;
    if (!handshake(client, server, reason)) {
      if (!reason.empty()) sendAll(client, be32(0) + be32(static_cast<uint32_t>(reason.size())) + reason);
      return false;
    }
    widenServerEnd(serverSocket_); // accepted by now: it answered the handshake
    up = {};
    down = {};
    return true;
  };
  auto endServed = [&] {
    if (client >= 0) close(client);
    if (server >= 0) close(server);
    client = server = -1;
    if (served && hooks_.closed) hooks_.closed();
    served = false;
  };

  bool quit = false;
  while (!quit) {
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    size_t firstRefusal = fds.size(), polledRefusals = refusing.size(); // a refusal may join below
    for (const auto &r : refusing) fds.push_back({r.fd, POLLIN, 0});
    size_t clientAt = fds.size(), serverAt = clientAt + 1;
    bool relaying = server >= 0; // polled this round (an answer below may start relaying)
    if (relaying) {
      fds.push_back({client, static_cast<short>((up.empty() ? POLLIN : 0) | (down.empty() ? 0 : POLLOUT)), 0});
      fds.push_back({server, static_cast<short>((down.empty() ? POLLIN : 0) | (up.empty() ? 0 : POLLOUT)), 0});
    }
    int timeout = 1000;
    for (const auto &r : refusing)
      timeout = std::min<int>(timeout, std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                 r.deadline - Clock::now()).count() + 1));
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;

    if (fds[0].revents & POLLIN) {
      char c;
      while (read(wake_[0], &c, 1) == 1) {
        if (c == 'q') quit = true;
        if (c != 'a') continue;
        // The consent was answered.
        asker.join();
        std::string reason;
        {
          std::lock_guard<std::mutex> hold(answerLock);
          reason = answer;
        }
        if (!reason.empty()) {
          refuse(client, reason);
          client = -1;
        } else if (!serve()) {
          endServed();
        }
      }
    }
    if (quit) break;

    // Bytes between the served viewer and the server.
    if (relaying && server >= 0) {
      bool open = true;
      const pollfd &c = fds[clientAt], &s = fds[serverAt];
      if (c.revents & (POLLERR | POLLNVAL)) open = false;
      if (s.revents & (POLLERR | POLLNVAL)) open = false;
      if (open && (c.revents & (POLLIN | POLLHUP)) && up.empty()) open = up.fill(client);
      if (open && (s.revents & (POLLIN | POLLHUP)) && down.empty()) open = down.fill(server);
      if (open && !up.empty()) open = up.drain(server);
      if (open && !down.empty()) open = down.drain(client);
      if (!open) endServed();
    }

    for (size_t i = 0; i < refusing.size(); ++i) {
      bool keep = Clock::now() < refusing[i].deadline;
      if (keep && i < polledRefusals && (fds[firstRefusal + i].revents & (POLLIN | POLLHUP | POLLERR)))
        keep = finishRefusal(refusing[i]);
      if (!keep) {
        close(refusing[i].fd);
        refusing[i].fd = -1;
      }
    }
    std::erase_if(refusing, [](const Refusal &r) { return r.fd < 0; });

    if (fds[1].revents & POLLIN) {
      sockaddr_storage peer{};
      socklen_t len = sizeof peer;
      int fd = accept4(listenFd_, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        std::string from = peerOf(peer);
        if (client >= 0) {
          refuse(fd, "Another technician is connected to this machine.");
          continue;
        }
        std::string verdict = hooks_.admit(from);
        if (verdict == kAsk) {
          client = fd;
          asker = std::thread([&, from] {
            std::string reason = hooks_.ask(from);
            {
              std::lock_guard<std::mutex> hold(answerLock);
              answer = reason;
            }
            char a = 'a';
            (void)!write(wake_[1], &a, 1);
          });
        } else if (!verdict.empty()) {
          refuse(fd, verdict);
        } else {
          client = fd;
          if (!serve()) endServed();
        }
      }
    }
  }
  if (asker.joinable()) {
    asker.join();
    // A viewer allowed while the host stops was never served; the session
    // that its answer began ends here.
    std::lock_guard<std::mutex> hold(answerLock);
    if (answer.empty()) served = true;
  }
  endServed();
  for (auto &r : refusing) close(r.fd);
}

} // namespace rfb
