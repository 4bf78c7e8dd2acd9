// The HTTP/1.1 transport of the desktop's server: one listening socket, one
// thread that accepts connections and reads their requests, and a pool of
// threads that answer complete requests. A client is held to a deadline for
// its whole request, however slowly it sends it, and to caps on its head and
// body; the server keeps at most a fixed share of the process's descriptors,
// so that a flood of connections never starves the host's own files. Every
// answer closes its connection.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace headless::serve {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string path;                         // the target up to any '?', as sent
  std::map<std::string, std::string> query; // the target's parameters, decoded
  Headers headers;                          // names in lower case, in the order sent
  std::string body;                         // decoded when it came in chunks

  // The value of the first header of that (lower-case) name, or null.
  const std::string *header(const std::string &name) const;
};

// The answer to one request, made on a pool thread. Each write waits at most
// a fixed time for the client to take it.
class Reply {
public:
  Reply(int fd, std::chrono::milliseconds wait) : fd_(fd), wait_(wait) {}
  // The whole answer; a second one is ignored.
  void send(int status, const std::string &type, const std::string &body, const Headers &extra = {});
  // A stream without a length (it ends when the connection closes): the head
  // now, then write() until it gives false (the client went away or was too slow).
  bool beginStream(const std::string &type, const Headers &extra = {});
  bool write(const std::string &bytes);
  // The status answered, 0 before any.
  int status() const { return status_; }

private:
  int fd_;
  std::chrono::milliseconds wait_;
  int status_ = 0;
};

// The status line's reason phrase.
const char *statusText(int status);
// The head of an answer of `length` bytes (none: a stream, ended by closing).
std::string answerHead(int status, const std::string &type, const Headers &extra, long long length = -1);

struct Limits {
  std::chrono::milliseconds request{2000}; // to send the whole request, from the connection's accept
  std::chrono::milliseconds write{5000};   // for each write of an answer
  size_t head = 16 << 10;                  // bytes of the request line and headers
  size_t line = 8 << 10;                   // bytes of the request line alone (414)
  size_t headerCount = 100;                // header lines (431)
  size_t body = 1 << 20;                   // bytes of a body, decoded (413)
  int connections = 128;                   // open at once, at most a quarter of the descriptors allowed
  int queued = 32;                         // complete requests waiting for a pool thread (503 past it)
  int threads = 12;                        // requests answered at once, streams included
};

class HttpServer {
public:
  using Handler = std::function<void(const Request &, Reply &)>;

  explicit HttpServer(Limits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;

  // Listens at host (numeric, or "localhost") and port (0: a free one) and
  // starts the threads; the port, or -1 with the reason in `why`.
  int start(const std::string &host, int port, Handler handler, std::string &why);
  // Closes the listening socket and every connection still being read, lets
  // the requests under way end (the handler's own waits bound them) and
  // joins the threads. Handlers that stream must be told to end first.
  void stop();

  // The connections open at most at once (the limit, or less where the
  // process may open few descriptors).
  int connectionCap() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace headless::serve
