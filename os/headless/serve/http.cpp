/*
 * Serves HTTP with one reading thread and a pool of workers. The reading thread polls the
 * listening socket and the connections whose request is still arriving, parses the bytes as they
 * come and queues whole requests as jobs. A worker takes a job, runs the handler with a Reply and
 * closes the connection, which therefore carries one request. Malformed, oversized and late
 * requests are answered by the reading thread and reach no worker. A descriptor passes from
 * Incoming to Job to the worker, and `open` counts it until it is closed.
 */
#include "serve/http.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace headless::serve {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kReadChunk = 64 << 10;
constexpr size_t kMostDrained = 16 << 20; // bytes read and dropped after an early refusal
constexpr int kAcceptsPerRound = 64;      // so that reading goes on during a flood of connections
// Also limits each wait in sendAll(), which then tries the socket again.
constexpr auto kLongestPoll = milliseconds(250);
constexpr auto kAcceptPause = milliseconds(100); // after the process ran out of descriptors

// Changes ASCII letters only, so the process's locale has no say in how header names compare.
std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// For " a b\t", a is 1 and b is 3, so three characters from 1 on remain: "a b". Text of blanks
// alone gives an empty string.
std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Checks methods and header names. A blank counts as a bad character, so a header written "Host :
// x" is refused.
bool isToken(const std::string &s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c <= 32 || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// For query names and values, where '+' stands for a space; the path is not decoded. "%41" gives 4
// * 16 + 1 = 65, an 'A'. A '%' without two hex digits after it stays as it is, so "100%" comes out
// unchanged.
std::string percentDecoded(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') out += ' ';
    else if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
      i += 2;
    } else out += s[i];
  }
  return out;
}

// Writes all of `data`, waiting at most `wait` for the client to take it.
bool sendAll(int fd, const char *data, size_t size, milliseconds wait) {
  // One deadline for all the data, looked at when the socket takes no more. A client that reads a
  // little at a time does not start the wait anew.
  auto deadline = Clock::now() + wait;
  while (size) {
    // MSG_NOSIGNAL turns a write to a client that has gone into an error; otherwise SIGPIPE could
    // end the process.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kLongestPoll.count())));
      continue;
    }
    return false;
  }
  return true;
}

// A connection whose request is being read, or, after an early refusal,
// whose refusal is being written while what the client still sends is read
// and dropped (so that the client, busy sending its body, gets to read it).
struct Incoming {
  // Becomes -1 once a job has taken the descriptor over; the entry is then erased without closing
  // anything.
  int fd = -1;
  // The deadline is set at accept and set anew when the request is refused, to give the client
  // time to read the refusal.
  Clock::time_point accepted, deadline;
  std::string in;      // read and not yet taken
  size_t scanned = 0;  // of `in`, looked through for the end of the head
  size_t lines = 0;    // line ends seen in the head so far
  bool headDone = false;
  Request request;
  bool chunked = false;
  size_t length = 0;
  // Goes Size, Data, End and back to Size for each chunk; a chunk of size 0 leads to Trailer
  // instead, which ends the body.
  enum class Chunk { Size, Data, End, Trailer } chunk = Chunk::Size;
  size_t chunkLeft = 0, trailers = 0;
  bool continueDue = false; // the client waits for "100 Continue" before its body
  bool refused = false;     // writing `out`, then dropping input
  std::string out;
  size_t drained = 0;
};

// Owns its descriptor until a worker has answered, or until stop() closes those still queued.
struct Job {
  int fd = -1;
  Request request;
};

// What a step of reading gives: more bytes needed, a whole request, or a
// refusal (status and reason).
struct Step {
  enum { More, Whole, Refuse } kind = More;
  int status = 0;
  std::string why;
};

Step refuse(int status, std::string why) { return {Step::Refuse, status, std::move(why)}; }
Step whole() { return {Step::Whole, 0, {}}; }

// `end` is where the CRLF CRLF that closes the head begins, so the search in the loop finds a line
// end each time. The loop runs at least once, so there is a first line even when the head is
// empty. A result of kind More means that the head is good and the body comes next.
Step parseHead(Incoming &c, const Limits &limits, size_t end) {
  auto &r = c.request;
  std::vector<std::string> lines;
  for (size_t at = 0; at <= end;) {
    size_t next = c.in.find("\r\n", at);
    lines.push_back(c.in.substr(at, next - at));
    at = next + 2;
  }
  // The request line: METHOD SP TARGET SP VERSION.
  const auto &first = lines[0];
  // The first and the last space bound the target. "GET /x" has only one, so a equals b and it is
  // refused; in "GET /a b HTTP/1.1" the target keeps a space and is refused below.
  size_t a = first.find(' '), b = first.rfind(' ');
  if (a == std::string::npos || a == b) return refuse(400, "malformed request line");
  r.method = first.substr(0, a);
  std::string target = first.substr(a + 1, b - a - 1), version = first.substr(b + 1);
  if (!isToken(r.method) || target.empty() || target[0] != '/' || target.find(' ') != std::string::npos)
    return refuse(400, "malformed request line");
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    if (version.rfind("HTTP/", 0) == 0) return refuse(505, "only HTTP/1.0 and 1.1 are served");
    return refuse(400, "malformed request line");
  }
  size_t question = target.find('?');
  r.path = target.substr(0, question);
  if (question != std::string::npos) {
    std::string query = target.substr(question + 1);
    // "a=1&&b" gives a with "1" and b with an empty value; the empty pair is skipped. Setting `at`
    // past the last '&' or the end is what ends the loop.
    for (size_t at = 0; at <= query.size();) {
      size_t amp = query.find('&', at);
      if (amp == std::string::npos) amp = query.size();
      std::string pair = query.substr(at, amp - at);
      if (!pair.empty()) {
        // Only the first '=' separates, so "k=x=y" gives k the value "x=y".
        size_t eq = pair.find('=');
        r.query.emplace(percentDecoded(pair.substr(0, eq)),
                        eq == std::string::npos ? std::string() : percentDecoded(pair.substr(eq + 1)));
      }
      at = amp + 1;
    }
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto &line = lines[i];
    if (line.empty()) continue;
    size_t colon = line.find(':');
    // A line that begins with a blank would continue the header before it in the old folded form;
    // it is refused, not joined.
    if (line[0] == ' ' || line[0] == '\t' || colon == std::string::npos || !isToken(line.substr(0, colon)))
      return refuse(400, "malformed header line");
    std::string value = trim(line.substr(colon + 1));
    // Lines were split at CRLF only, so a lone CR or LF can still be inside a value. The length 3
    // is needed because the literal contains a NUL.
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
      return refuse(400, "malformed header line");
    r.headers.emplace_back(lower(line.substr(0, colon)), std::move(value));
  }
  if (r.headers.size() > limits.headerCount) return refuse(431, "more than " + std::to_string(limits.headerCount) +
                                                                    " header lines");
  // How the body comes: a length, chunks, or none.
  std::string length;
  bool hasLength = false;
  for (const auto &[name, value] : r.headers) {
    if (name == "content-length") {
      // The same length given twice is accepted. Two different ones would leave it open where the
      // body ends.
      if (hasLength && value != length) return refuse(400, "conflicting Content-Length headers");
      hasLength = true;
      length = value;
    } else if (name == "transfer-encoding") {
      if (lower(value) != "chunked") return refuse(501, "only the chunked transfer coding is understood");
      c.chunked = true;
    }
  }
  if (hasLength && c.chunked) return refuse(400, "both Content-Length and Transfer-Encoding");
  if (hasLength) {
    // At most 18 digits stay below 10^18, which fits 64 bits, so stoull() cannot throw for range.
    if (length.empty() || length.size() > 18 || length.find_first_not_of("0123456789") != std::string::npos)
      return refuse(400, "malformed Content-Length");
    c.length = std::stoull(length);
    if (c.length > limits.body) return refuse(413, "the body is larger than 1 MiB");
  }
  auto *expect = r.header("expect");
  c.continueDue = expect && lower(*expect) == "100-continue" && (c.chunked || c.length > 0);
  return {};
}

// Reads the head, then the body, as far as the bytes in `c.in` reach.
Step advance(Incoming &c, const Limits &limits) {
  if (!c.headDone) {
    // The blank line may be split between two reads, so the search goes back three bytes: with
    // "\r\n\r" already scanned, a "\n" arriving now still completes it.
    size_t from = c.scanned > 3 ? c.scanned - 3 : 0;
    size_t end = c.in.find("\r\n\r\n", from);
    size_t upTo = end == std::string::npos ? c.in.size() : end;
    // Counts from `scanned` on, so a head that arrives in small pieces has each byte counted once.
    for (size_t i = c.scanned; i < upTo; ++i) c.lines += c.in[i] == '\n';
    c.scanned = std::max(c.scanned, upTo);
    size_t firstEnd = c.in.find("\r\n");
    // Tested on an unfinished line as well, so a client that never ends its line cannot make the
    // buffer grow without limit.
    if ((firstEnd == std::string::npos && c.in.size() > limits.line) ||
        (firstEnd != std::string::npos && firstEnd > limits.line))
      return refuse(414, "the request line is longer than " + std::to_string(limits.line) + " bytes");
    // The one extra is the request line's own end: with a limit of 3, the request line and three
    // headers make four line ends. parseHead() then checks the exact number of headers.
    if (c.lines > limits.headerCount + 1)
      return refuse(431, "more than " + std::to_string(limits.headerCount) + " header lines");
    if ((end == std::string::npos ? c.in.size() : end) > limits.head)
      return refuse(431, "the request's head is larger than " + std::to_string(limits.head >> 10) + " KiB");
    if (end == std::string::npos) return {};
    Step head = parseHead(c, limits, end);
    if (head.kind == Step::Refuse) return head;
    // Drops the head with its four closing bytes; what is left is the beginning of the body.
    c.in.erase(0, end + 4);
    c.headDone = true;
    if (!c.chunked && c.length == 0) return whole();
  }
  auto &body = c.request.body;
  if (!c.chunked) {
    // Bytes past the announced length are dropped, as the connection serves no second request.
    body.append(c.in, 0, std::min(c.in.size(), c.length - body.size()));
    c.in.clear();
    return body.size() == c.length ? whole() : Step{};
  }
  // Everything before `at` has been used. It is erased once, after the loop, so an incomplete size
  // line or chunk ending stays for the next call.
  size_t at = 0;
  Step step;
  for (bool going = true; going;) {
    switch (c.chunk) {
    case Incoming::Chunk::Size: {
      size_t end = c.in.find("\r\n", at);
      if (end == std::string::npos) {
        if (c.in.size() - at > 256) return refuse(400, "malformed chunk size");
        going = false;
        break;
      }
      // Chunk extensions after a ';' are ignored: "1a;x=1" leaves "1a", which is 1 * 16 + 10 = 26
      // bytes.
      std::string digits = trim(c.in.substr(at, std::min(end, c.in.find(';', at)) - at));
      at = end + 2;
      // Fifteen hex digits are 60 bits, so the sum below cannot overflow a 64-bit size_t.
      if (digits.empty() || digits.size() > 15) return refuse(400, "malformed chunk size");
      size_t size = 0;
      for (char d : digits) {
        if (hexDigit(d) < 0) return refuse(400, "malformed chunk size");
        size = size * 16 + static_cast<size_t>(hexDigit(d));
      }
      if (size == 0) {
        c.chunk = Incoming::Chunk::Trailer;
      } else {
        // The body never exceeds the limit here, so the subtraction cannot wrap, whereas adding
        // `size` to the body's size could. With a limit of 100 and 90 bytes held, a chunk of 11 is
        // refused.
        if (size > limits.body - body.size()) return refuse(413, "the body is larger than 1 MiB");
        c.chunkLeft = size;
        c.chunk = Incoming::Chunk::Data;
      }
      break;
    }
    case Incoming::Chunk::Data: {
      size_t n = std::min(c.chunkLeft, c.in.size() - at);
      body.append(c.in, at, n);
      at += n;
      c.chunkLeft -= n;
      // Bytes still missing mean that the input is used up, so the loop waits for the next read.
      if (c.chunkLeft) going = false;
      else c.chunk = Incoming::Chunk::End;
      break;
    }
    case Incoming::Chunk::End:
      if (c.in.size() - at < 2) {
        going = false;
        break;
      }
      if (c.in.compare(at, 2, "\r\n") != 0) return refuse(400, "malformed chunk");
      at += 2;
      c.chunk = Incoming::Chunk::Size;
      break;
    case Incoming::Chunk::Trailer: {
      size_t end = c.in.find("\r\n", at);
      if (end == std::string::npos) {
        if (c.in.size() - at > limits.head) return refuse(431, "the request's trailers are too large");
        going = false;
        break;
      }
      // An empty line ends the trailers. They are counted and dropped, and do not join the
      // request's headers.
      bool last = end == at;
      at = end + 2;
      if (last) {
        step.kind = Step::Whole;
        going = false;
      } else if (++c.trailers > limits.headerCount) {
        return refuse(431, "more than " + std::to_string(limits.headerCount) + " trailer lines");
      }
      break;
    }
    }
  }
  c.in.erase(0, at);
  return step;
}

void closeAfterAnswer(int fd) {
  // What the client sent past its request is dropped first, so that the
  // close is not a reset that could take the answer with it.
  ::shutdown(fd, SHUT_WR);
  // At most 16 reads of 4 KiB, 64 KiB in all, and none of them waits, so a client that goes on
  // sending cannot hold the worker here.
  char sink[4096];
  for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
  ::close(fd);
}

} // namespace

// `name` must be in lower case, as parseHead() stores the names that way. The first match wins;
// the pointer leads into the request and lasts no longer than its headers do.
const std::string *Request::header(const std::string &name) const {
  for (const auto &[n, v] : headers)
    if (n == name) return &v;
  return nullptr;
}

const char *statusText(int status) {
  switch (status) {
  case 200: return "OK";
  case 400: return "Bad Request";
  case 401: return "Unauthorized";
  case 403: return "Forbidden";
  case 404: return "Not Found";
  case 405: return "Method Not Allowed";
  case 408: return "Request Timeout";
  case 409: return "Conflict";
  case 413: return "Content Too Large";
  case 414: return "URI Too Long";
  case 415: return "Unsupported Media Type";
  case 431: return "Request Header Fields Too Large";
  case 500: return "Internal Server Error";
  case 501: return "Not Implemented";
  case 503: return "Service Unavailable";
  case 505: return "HTTP Version Not Supported";
  default: return "Unknown";
  }
}

// A negative length leaves Content-Length out, as for a stream; the client then takes the close of
// the connection as the end of the body.
std::string answerHead(int status, const std::string &type, const Headers &extra, long long length) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) + "\r\nContent-Type: " + type +
                     "\r\nConnection: close\r\n";
  if (length >= 0) head += "Content-Length: " + std::to_string(length) + "\r\n";
  for (const auto &[name, value] : extra) head += name + ": " + value + "\r\n";
  return head + "\r\n";
}

void Reply::send(int status, const std::string &type, const std::string &body, const Headers &extra) {
  // The first answer wins. The status is set before anything is sent, so a reply that failed to
  // reach the client counts as given and the worker adds no second one.
  if (status_) return;
  status_ = status;
  std::string all = answerHead(status, type, extra, static_cast<long long>(body.size())) + body;
  sendAll(fd_, all.data(), all.size(), wait_);
}

// False when an answer was already begun or when the client did not take the head in time.
bool Reply::beginStream(const std::string &type, const Headers &extra) {
  if (status_) return false;
  status_ = 200;
  return write(answerHead(200, type, extra));
}

// Each call has the full wait to itself, so a stream may last far longer than one wait.
bool Reply::write(const std::string &bytes) { return sendAll(fd_, bytes.data(), bytes.size(), wait_); }

struct HttpServer::State {
  Limits limits;
  Handler handler;
  int listenFd = -1;
  int wake[2] = {-1, -1}; // written to end the reading thread's wait
  // Set by start() before the threads exist, and only read after that.
  int cap = 0;
  std::atomic<bool> stopping{false};
  // The reading thread adds one at accept; whichever thread closes the connection takes one off.
  std::atomic<int> open{0}; // connections open, wherever they are
  std::mutex mutex;         // guards jobs
  std::condition_variable cv;
  std::deque<Job> jobs;
  std::thread reader;
  std::vector<std::thread> pool;

  void read();
  void work();
  void close(int fd) {
    ::close(fd);
    --open;
  }
};

HttpServer::HttpServer(Limits limits) : state_(std::make_unique<State>()) { state_->limits = limits; }

// The threads use the State by reference, so they must have ended before it is freed.
HttpServer::~HttpServer() { stop(); }

int HttpServer::connectionCap() const { return state_->cap; }

// Returns the port really bound, or -1 with the reason in `why`. The handler runs on several
// workers at once when the pool has more than one.
int HttpServer::start(const std::string &host, int port, Handler handler, std::string &why) {
  auto &s = *state_;
  s.handler = std::move(handler);
  addrinfo hints{}, *found = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    why = "cannot listen at " + host + ":" + service + ": the address cannot be resolved";
    return -1;
  }
  int error = 0;
  // Takes the first address that can be bound and listened at. `error` keeps the last failure,
  // which is reported only if none worked.
  for (auto *a = found; a && s.listenFd < 0; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Keeps an IPv6 socket to IPv6, so it does not also claim the port for IPv4.
    if (a->ai_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) s.listenFd = fd;
    else {
      error = errno;
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  if (s.listenFd < 0) {
    why = "cannot listen at " + host + ":" + service + ": " + std::strerror(error);
    return -1;
  }
  // Asked of the socket because port 0 lets the system choose one.
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  ::getsockname(s.listenFd, reinterpret_cast<sockaddr *>(&bound), &size);
  port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                           : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
  // Neither end blocks: the reading thread empties the pipe until a read finds nothing, which
  // would otherwise hang.
  if (::pipe2(s.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    why = std::string("cannot make the server's wake-up pipe: ") + std::strerror(errno);
    ::close(s.listenFd);
    s.listenFd = -1;
    return -1;
  }
  // The host's own files come first: the server keeps to a quarter of the
  // descriptors the process may open.
  rlimit files{};
  s.cap = s.limits.connections;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    s.cap = static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(s.cap), files.rlim_cur / 4));
  // With a limit of 1024 descriptors the cap is at most 256. With 20, a quarter is 5, which is
  // raised to 8, and at most 4 requests then wait in the queue.
  s.cap = std::max(s.cap, 8);
  s.limits.queued = std::min(s.limits.queued, s.cap / 2);
  // The threads start last, since they read the cap and the limits without a lock.
  s.reader = std::thread([&s] { s.read(); });
  for (int i = 0; i < s.limits.threads; ++i) s.pool.emplace_back([&s] { s.work(); });
  return port;
}

void HttpServer::stop() {
  auto &s = *state_;
  // Makes a second call, or one without a successful start(), do nothing.
  if (!s.reader.joinable()) return;
  s.stopping = true;
  char one = 1;
  (void)!::write(s.wake[1], &one, 1);
  // The reading thread ends first, so no job is added after this. Joining the workers waits for
  // handlers still running; requests no worker took are closed without an answer.
  s.reader.join();
  s.cv.notify_all();
  for (auto &t : s.pool) t.join();
  s.pool.clear();
  for (auto &job : s.jobs) s.close(job.fd);
  s.jobs.clear();
  ::close(s.wake[0]);
  ::close(s.wake[1]);
}

void HttpServer::State::read() {
  std::list<Incoming> incoming; // oldest accepted first
  std::vector<pollfd> fds;
  std::vector<char> chunk(kReadChunk);
  Clock::time_point acceptPaused{};

  // Returns the entry after the erased one, so loops over the list can go on from it.
  auto finish = [&](std::list<Incoming>::iterator it) {
    close(it->fd);
    return incoming.erase(it);
  };
  // A refusal is written at once (it is small and the socket's buffer empty)
  // and, should the client still be sending, the rest of it waits for
  // POLLOUT while its input is dropped.
  auto refuseWith = [&](Incoming &c, int status, const std::string &why) {
    c.refused = true;
    std::string body = why + "\n";
    c.out = answerHead(status, "text/plain; charset=utf-8", {}, static_cast<long long>(body.size())) + body;
    c.deadline = Clock::now() + limits.request;
    ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) c.out.erase(0, static_cast<size_t>(n));
    // Ends the answer for the client while its input can still be read and dropped.
    if (c.out.empty()) ::shutdown(c.fd, SHUT_WR);
  };
  // Reads what the client sent so far; false once the connection is done with.
  auto take = [&](Incoming &c) {
    // At most four reads of 64 KiB a turn, so one fast client does not keep the others waiting.
    for (size_t round = 0; round < 4; ++round) {
      ssize_t n = ::recv(c.fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
      // The client closed its side. A whole request would already have been handed over, so this
      // one cannot be completed.
      if (n == 0) return false;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      if (c.refused) {
        if ((c.drained += static_cast<size_t>(n)) > kMostDrained) return false;
        continue;
      }
      c.in.append(chunk.data(), static_cast<size_t>(n));
      Step step = advance(c, limits);
      // Sent once, and only when the body has not arrived whole along with the head.
      if (step.kind == Step::More && c.continueDue) {
        c.continueDue = false;
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        (void)!::send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      if (step.kind == Step::Refuse) {
        refuseWith(c, step.status, step.why);
      } else if (step.kind == Step::Whole) {
        std::lock_guard lock(mutex);
        // The refusal is sent with the mutex held, which is brief because that send does not wait.
        // The connection stays in the list to be drained.
        if (jobs.size() >= static_cast<size_t>(limits.queued)) {
          refuseWith(c, 503, "the server is busy; ask again");
          continue;
        }
        jobs.push_back({c.fd, std::move(c.request)});
        // Tells the caller that false means handed over here: the worker now owns the descriptor,
        // and closing it would cut off the answer.
        c.fd = -1;
        cv.notify_one();
        return false;
      }
    }
    return true;
  };

  while (!stopping) {
    auto now = Clock::now();
    bool evictable = !incoming.empty();
    // At the cap, a new connection is accepted only if one still sending can make room. Otherwise
    // POLLIN is not asked for, as a waiting connection would make poll() return at once, round
    // after round.
    bool accepting = now >= acceptPaused && (open < cap || evictable);
    // Slots 0 and 1 are fixed; the connections follow from 2 on in list order, which the loop
    // after poll() relies on.
    fds.assign({{listenFd, static_cast<short>(accepting ? POLLIN : 0), 0}, {wake[0], POLLIN, 0}});
    auto wait = kLongestPoll;
    for (auto &c : incoming) {
      fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
      // The cast rounds down, so 2.4 ms left would give 2 and wake the thread too early; one more
      // makes 3. A deadline long past gives a negative wait, which is raised to 0 below because
      // poll() takes a negative one as endless.
      wait = std::min(wait, std::chrono::duration_cast<milliseconds>(c.deadline - now) + milliseconds(1));
    }
    if (!accepting && now < acceptPaused)
      wait = std::min(wait, std::chrono::duration_cast<milliseconds>(acceptPaused - now) + milliseconds(1));
    ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait.count(), 0)));
    if (stopping) break;
    if (fds[1].revents) {
      char sink[64];
      while (::read(wake[0], sink, sizeof sink) > 0) {
      }
    }

    size_t i = 2;
    // `i` moves on in the loop's header, also when an entry is erased, so it stays in step with
    // the slots filled before poll().
    for (auto it = incoming.begin(); it != incoming.end(); ++i) {
      auto &c = *it;
      short events = fds[i].revents;
      bool keep = true;
      if (events & POLLOUT && !c.out.empty()) {
        ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) c.out.erase(0, static_cast<size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) keep = false;
        if (keep && c.out.empty()) ::shutdown(c.fd, SHUT_WR);
      }
      // Hang-ups and errors go through take() too, where recv() reports them and the connection is
      // dropped.
      if (keep && events & (POLLIN | POLLHUP | POLLERR)) keep = take(c);
      if (!keep) {
        it = c.fd < 0 ? incoming.erase(it) : finish(it);
        continue;
      }
      ++it;
    }

    // Deadlines: what already arrived counts, however late this thread
    // looks; only a request still incomplete after that is cut off.
    now = Clock::now();
    for (auto it = incoming.begin(); it != incoming.end();) {
      if (now < it->deadline) {
        ++it;
        continue;
      }
      // May complete the request after all, or refuse it with a new deadline, which is why the
      // deadline is compared again below.
      if (!it->refused && !take(*it)) {
        it = it->fd < 0 ? incoming.erase(it) : finish(it);
        continue;
      }
      if (now >= it->deadline) {
        // A refused connection already has its answer and is simply closed.
        if (!it->refused) {
          std::string body = "the request took longer than " + std::to_string(limits.request.count() / 1000) +
                             " s to arrive\n";
          std::string answer = answerHead(408, "text/plain; charset=utf-8", {}, static_cast<long long>(body.size())) +
                               body;
          (void)!::send(it->fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        it = finish(it);
        continue;
      }
      ++it;
    }

    if (!(fds[0].revents & POLLIN)) continue;
    for (int n = 0; n < kAcceptsPerRound; ++n) {
      if (open >= cap) {
        // Full: the connection waiting longest for its request makes room.
        if (incoming.empty()) break;
        finish(incoming.begin());
      }
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        // The connection not accepted stays pending and keeps the listening socket readable, so
        // without the pause this thread would spin until a descriptor is free.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
          acceptPaused = Clock::now() + kAcceptPause;
        break;
      }
      ++open;
      // With TCP_NODELAY small writes, such as pieces of a stream, leave at once and are not held
      // back to be joined.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto at = Clock::now();
      Incoming c;
      c.fd = fd;
      c.accepted = at;
      c.deadline = at + limits.request;
      incoming.push_back(std::move(c));
    }
  }
  // Requests still arriving at the stop are closed unanswered. This thread also closes the
  // listening socket, so it is never closed while being polled.
  for (auto &c : incoming) close(c.fd);
  ::close(listenFd);
  listenFd = -1;
}

void HttpServer::State::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex);
      // `stopping` is set without the mutex, so a worker can miss the notification; the limit of
      // one second makes it look again.
      cv.wait_for(lock, std::chrono::seconds(1), [&] { return stopping || !jobs.empty(); });
      // Comes before the queue is looked at, so a stop leaves queued jobs to stop().
      if (stopping) return;
      if (jobs.empty()) continue;
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    // The lock is released by now, so a slow handler holds up neither the reading thread nor the
    // other workers.
    Reply reply(job.fd, limits.write);
    // An exception leaving a thread's function would end the process. It is dropped here, and the
    // client gets a 500 unless an answer was already begun.
    try {
      handler(job.request, reply);
    } catch (...) {
    }
    if (!reply.status()) reply.send(500, "text/plain; charset=utf-8", "the request failed inside the desktop\n");
    closeAfterAnswer(job.fd);
    // closeAfterAnswer() closed the descriptor itself, so only the count is left to lower; doing
    // it afterwards keeps the count from falling below what is really open.
    --open;
  }
}

} // namespace headless::serve
