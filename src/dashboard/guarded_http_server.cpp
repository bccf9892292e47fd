#include "dashboard/guarded_http_server.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace hm::dashboard {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a thread that waits on a socket looks whether the server is closing.
constexpr auto kSlice = 100ms;

int poll_one(int fd, short events, Clock::duration wait) {
  pollfd entry{fd, events, 0};
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
  const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(0, ms)));
  return ready > 0 ? entry.revents : ready;
}

// A short answer written straight to the socket, for a request refused before
// httplib has read it; best effort, the connection is closed afterwards.
void send_refusal(int fd, int status, const std::string& reason, const std::string& message) {
  const std::string body =
      nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                             "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body;
  ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// A size in the words of an error message ("1 MiB").
std::string size_text(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// How long a refused connection is kept half-closed, its input read and
// dropped, before it is closed: closing with unread input would reset the
// connection, and a client still sending could lose the answer.
constexpr auto kLinger = 1s;

void address_of(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                       : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (got != 0) return;
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host;
    port = std::atoi(service);
  }
}

}  // namespace

// One client connection and the bytes read from it but not yet taken.
struct GuardedHttpServer::Connection {
  explicit Connection(int socket) : fd(socket) {}
  ~Connection() {
    if (fd >= 0) ::close(fd);
  }
  void consume_taken() {
    buffer.erase(0, taken);
    taken = 0;
    scanned = 0;
  }
  std::size_t unread() const { return buffer.size() - taken; }

  int fd;
  std::string buffer;
  std::size_t taken = 0;      // bytes of `buffer` already handed to httplib
  std::size_t scanned = 0;    // bytes after `taken` searched for the head's end
  std::size_t head_size = 0;  // the waiting request's head, once it is whole
  BodyFraming body;           // how the waiting request's body is framed, once its head is whole
  bool body_pending = false;  // its head is whole, its body not yet
  ChunkedBodyScan chunks;     // how far a chunked body has been followed
  std::size_t served = 0;     // requests answered
  bool fresh = true;          // no request answered yet
  bool closing = false;       // answered for the last time: input is dropped until the deadline
  Clock::time_point waiting_since = Clock::now();
  Clock::time_point deadline = Clock::now();
};

namespace {

struct RequestScope {
  int fd = -1;
  bool close = false;
  GuardedHttpServer::Cut cut = GuardedHttpServer::Cut::none;
};
thread_local RequestScope* current_request = nullptr;

}  // namespace

// The socket as httplib reads and writes it: the connection's buffered bytes
// first, then the socket, within the request's limits.
class GuardedHttpServer::ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(Connection& connection, const HttpLimits& limits, const std::atomic<bool>& closing,
                   RequestScope& scope)
      : c_(connection), limits_(limits), closing_(closing), scope_(scope),
        deadline_(Clock::now() + limits.body_timeout), allowance_(connection.head_size + limits.max_wire_body_bytes) {}

  bool is_readable() const override {
    return c_.unread() > 0 || (poll_one(c_.fd, POLLIN, limits_.io_timeout) & POLLIN) != 0;
  }
  bool is_writable() const override {
    const int ready = poll_one(c_.fd, POLLOUT, limits_.io_timeout);
    return ready > 0 && (ready & POLLOUT) != 0 && (ready & (POLLERR | POLLHUP)) == 0;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (delivered_ >= allowance_) {
      scope_.cut = Cut::body_too_large;
      return -1;
    }
    if (c_.unread() == 0 && !fill()) return scope_.cut == Cut::none && eof_ ? 0 : -1;
    const std::size_t n = std::min({size, c_.unread(), allowance_ - delivered_});
    std::memcpy(ptr, c_.buffer.data() + c_.taken, n);
    c_.taken += n;
    delivered_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    const auto deadline = Clock::now() + limits_.io_timeout;
    for (;;) {
      const ssize_t n = ::send(c_.fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      const auto now = Clock::now();
      if (now >= deadline || closing_) return -1;
      if (poll_one(c_.fd, POLLOUT, std::min<Clock::duration>(kSlice, deadline - now)) < 0) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(c_.fd, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(c_.fd, false, ip, port); }
  socket_t socket() const override { return c_.fd; }

 private:
  // Reads more bytes into the connection's buffer; false at end of stream, an error or a timeout.
  bool fill() {
    c_.consume_taken();
    const auto io_deadline = Clock::now() + limits_.io_timeout;
    for (;;) {
      const auto now = Clock::now();
      if (now >= deadline_ || now >= io_deadline) {
        scope_.cut = Cut::timed_out;
        return false;
      }
      if (closing_) return false;
      const auto wait = std::min<Clock::duration>({kSlice, deadline_ - now, io_deadline - now});
      const int ready = poll_one(c_.fd, POLLIN, wait);
      if (ready < 0 && errno != EINTR) return false;
      if (ready <= 0) continue;
      char chunk[16384];
      const ssize_t n = ::recv(c_.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n == 0) {
        eof_ = true;
        return false;
      }
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return false;
      }
      c_.buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }

  Connection& c_;
  const HttpLimits& limits_;
  const std::atomic<bool>& closing_;
  RequestScope& scope_;
  const Clock::time_point deadline_;
  const std::size_t allowance_;
  std::size_t delivered_ = 0;
  bool eof_ = false;
};

// Holds the connections that wait for a request and reads their heads and bodies.
class GuardedHttpServer::Doorman {
 public:
  Doorman(GuardedHttpServer& server, const HttpLimits& limits)
      : server_(server), limits_(limits), wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    thread_ = std::thread([this] { run(); });
  }
  ~Doorman() { stop(); }

  // Takes a connection that is to wait for its next request head, or, when it
  // is `closing`, to linger before it is closed; any thread.
  void admit(std::shared_ptr<Connection> connection) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;  // closed by its destructor
      incoming_.push_back(std::move(connection));
    }
    wake();
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    ::close(wake_fd_);
  }

 private:
  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
  }

  void run() {
    std::vector<std::shared_ptr<Connection>> waiting;
    std::vector<pollfd> polled;
    for (;;) {
      std::vector<std::shared_ptr<Connection>> arrived;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        arrived.swap(incoming_);
      }
      for (auto& connection : arrived) {
        connection->waiting_since = Clock::now();
        if (connection->closing) {
          linger(*connection);
          waiting.push_back(std::move(connection));
          continue;
        }
        connection->deadline =
            connection->waiting_since + (connection->fresh ? limits_.head_timeout : limits_.idle_timeout);
        // Bytes already buffered may hold a whole request (a pipelined one).
        inspect(*connection, false);
        hand_on(connection, waiting);
      }
      // Too many waiting, or holding too many bytes: the one that has waited longest goes.
      std::size_t held = 0;
      for (const auto& connection : waiting) held += connection->buffer.size();
      while (waiting.size() > limits_.max_connections || (held > limits_.max_waiting_bytes && !waiting.empty())) {
        const auto oldest = std::min_element(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
          return a->waiting_since < b->waiting_since;
        });
        held -= (*oldest)->buffer.size();
        waiting.erase(oldest);
      }

      polled.assign(1, pollfd{wake_fd_, POLLIN, 0});
      auto next_deadline = Clock::now() + 1s;
      for (const auto& connection : waiting) {
        polled.push_back(pollfd{connection->fd, POLLIN, 0});
        next_deadline = std::min(next_deadline, connection->deadline);
      }
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_deadline - Clock::now());
      ::poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(0, wait.count()) + 1));
      if (polled[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(wake_fd_, &count, sizeof count);
      }

      const auto now = Clock::now();
      std::vector<std::shared_ptr<Connection>> still;
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        auto& connection = waiting[i];
        if (polled[i + 1].revents != 0 && !inspect(*connection, true)) continue;  // closed by the client
        if (now >= connection->deadline && !connection->closing && connection->head_size == 0) {
          if (connection->unread() == 0) continue;  // idle: closed
          refuse(*connection, 408, "Request Timeout",
                 "the request head did not arrive in time (within " +
                     std::to_string(limits_.head_timeout.count() / 1000) + " s)");
        }
        if (now >= connection->deadline && !connection->closing && connection->body_pending) {
          refuse(*connection, 408, "Request Timeout",
                 "the request body did not arrive in time (within " +
                     std::to_string(limits_.body_timeout.count() / 1000) + " s of its head)");
        }
        if (now >= connection->deadline && connection->closing) continue;  // lingered long enough
        hand_on(connection, still);
      }
      waiting.swap(still);
    }
    // Closing: every waiting connection is dropped (closed by its destructor).
    std::lock_guard lock(mutex_);
    incoming_.clear();
  }

  // A connection whose request is whole, head and body, goes to a worker (or
  // is refused when too many wait for one); any other stays in `waiting`.
  void hand_on(std::shared_ptr<Connection>& connection, std::vector<std::shared_ptr<Connection>>& waiting) {
    if (connection->closing || connection->head_size == 0 || connection->body_pending) {
      waiting.push_back(std::move(connection));
    } else if (server_.queued_.load() >= limits_.max_queued) {
      refuse(*connection, 503, "Service Unavailable", "the server is busy; try again shortly");
      waiting.push_back(std::move(connection));
    } else {
      server_.dispatch(std::move(connection));
    }
  }

  void linger(Connection& c) {
    ::shutdown(c.fd, SHUT_WR);
    c.closing = true;
    c.deadline = Clock::now() + kLinger;
  }

  void refuse(Connection& c, int status, const std::string& reason, const std::string& message) {
    send_refusal(c.fd, status, reason, message);
    linger(c);
  }

  // Reads what has arrived (when `read` is set) and looks for the end of the
  // head and then of the body; a head is checked as soon as it is whole. A
  // lingering connection's input is dropped. False when the client has closed
  // the connection.
  bool inspect(Connection& c, bool read) {
    if (c.closing) {
      char sink[16384];
      const ssize_t n = ::recv(c.fd, sink, sizeof sink, MSG_DONTWAIT);
      return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
    }
    if (read) {
      c.consume_taken();
      char chunk[16384];
      const std::size_t room = c.head_size != 0
                                   ? sizeof chunk
                                   : limits_.max_head_bytes + 4 - std::min(c.buffer.size(), limits_.max_head_bytes);
      const ssize_t n = ::recv(c.fd, chunk, std::min(sizeof chunk, room), MSG_DONTWAIT);
      if (n == 0) return false;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      c.buffer.append(chunk, static_cast<std::size_t>(n));
    }
    if (c.head_size != 0) {
      if (c.body_pending) check_body(c);
      return true;
    }
    const std::string_view pending(c.buffer.data() + c.taken, c.unread());
    const std::size_t from = c.scanned >= 3 ? c.scanned - 3 : 0;
    const std::size_t end = pending.find("\r\n\r\n", from);
    c.scanned = pending.size();
    if (end == std::string_view::npos) {
      if (pending.size() >= limits_.max_head_bytes) return refuse_head(c);
      return true;
    }
    if (end + 4 > limits_.max_head_bytes) return refuse_head(c);
    std::size_t lines = 0;
    for (std::size_t at = pending.find("\r\n"); at < end; at = pending.find("\r\n", at + 2)) {
      ++lines;
      // A header line that starts with white space continues the one before
      // (obsolete folding); readers disagree on it, so it is refused.
      if (at + 2 < end && (pending[at + 2] == ' ' || pending[at + 2] == '\t')) {
        refuse(c, 400, "Bad Request", "a header line starts with white space (folded headers are not accepted)");
        return true;
      }
    }
    if (lines > limits_.max_header_count) return refuse_head(c);  // the request line and the headers
    c.head_size = end + 4;
    const std::string_view head = pending.substr(0, c.head_size);
    // A head that httplib would read as other lines than these could frame
    // its body otherwise (a Content-Length after a lone LF) and hold a worker
    // thread while the body trickles in.
    if (const std::string problem = malformed_head_line(head); !problem.empty()) {
      refuse(c, 400, "Bad Request", problem);
      return true;
    }
    if (server_.head_check_) {
      if (const auto refusal = server_.head_check_(head)) {
        refuse(c, refusal->status, refusal->reason, refusal->message);
        return true;
      }
    }
    auto framing = body_framing(head);
    if (const auto* refusal = std::get_if<HeadRefusal>(&framing)) {
      refuse(c, refusal->status, refusal->reason, refusal->message);
      return true;
    }
    c.body = std::get<BodyFraming>(framing);
    if (c.body.kind == BodyFraming::Kind::none) return true;
    if (c.body.kind == BodyFraming::Kind::length && c.body.length > limits_.max_body_bytes) {
      refuse_body_size(c);
      return true;
    }
    // The body is read here too, however slowly it comes: a worker gets the request whole.
    c.body_pending = true;
    c.chunks = ChunkedBodyScan{};
    c.deadline = Clock::now() + limits_.body_timeout;
    check_body(c);
    if (c.body_pending && c.body.expects_continue && c.unread() == c.head_size) {
      const std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
      ::send(c.fd, go_on.data(), go_on.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    return true;
  }

  // Looks whether the waiting request's body is whole; refuses it when it
  // cannot be taken.
  void check_body(Connection& c) {
    const std::string_view body(c.buffer.data() + c.taken + c.head_size, c.unread() - c.head_size);
    if (c.body.kind == BodyFraming::Kind::length) {
      c.body_pending = body.size() < c.body.length;
      return;
    }
    switch (c.chunks.scan(body, limits_.max_body_bytes)) {
      case ChunkedBodyScan::Status::done:
        c.body_pending = false;
        return;
      case ChunkedBodyScan::Status::malformed:
        refuse(c, 400, "Bad Request", "the chunked request body is malformed: " + c.chunks.problem());
        return;
      case ChunkedBodyScan::Status::too_large:
        refuse_body_size(c);
        return;
      case ChunkedBodyScan::Status::more:
        if (body.size() > limits_.max_wire_body_bytes) refuse_body_size(c);
        return;
    }
  }

  void refuse_body_size(Connection& c) {
    refuse(c, 413, "Payload Too Large",
           "the request body is larger than " + size_text(limits_.max_body_bytes) + " (or " +
               size_text(limits_.max_wire_body_bytes) + " as sent)");
  }

  bool refuse_head(Connection& c) {
    refuse(c, 431, "Request Header Fields Too Large",
           "the request head is too large (at most " + std::to_string(limits_.max_head_bytes / 1024) + " KiB and " +
               std::to_string(limits_.max_header_count) + " header lines)");
    return true;
  }

  GuardedHttpServer& server_;
  const HttpLimits& limits_;
  const int wake_fd_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Connection>> incoming_;
  bool stopping_ = false;
  std::thread thread_;
};

namespace {

// Runs what the listening loop hands over at once, on the listening thread:
// handing a new connection to the doorman never blocks.
class InlineTaskQueue final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

GuardedHttpServer::GuardedHttpServer(HttpLimits limits) : limits_(limits) {
  new_task_queue = [] { return new InlineTaskQueue; };
  set_payload_max_length(limits_.max_body_bytes);
  set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.io_timeout).count());
  set_write_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.io_timeout).count());
  set_keep_alive_max_count(limits_.keep_alive_requests);
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.idle_timeout).count());
  workers_ = std::make_unique<httplib::ThreadPool>(limits_.workers);
  doorman_ = std::make_unique<Doorman>(*this, limits_);
}

GuardedHttpServer::~GuardedHttpServer() { close_connections(); }

void GuardedHttpServer::apply_listen_backlog() {
  const socket_t sock = svr_sock_;
  if (sock != INVALID_SOCKET) ::listen(sock, limits_.listen_backlog);
}

void GuardedHttpServer::close_connections() {
  if (closing_.exchange(true)) return;
  doorman_->stop();
  workers_->shutdown();
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock) {
  auto connection = std::make_shared<Connection>(sock);
  if (closing_) return false;
  doorman_->admit(std::move(connection));
  return true;
}

void GuardedHttpServer::dispatch(std::shared_ptr<Connection> connection) {
  queued_.fetch_add(1);
  workers_->enqueue([this, connection] {
    queued_.fetch_sub(1);
    serve(connection);
  });
}

void GuardedHttpServer::serve(const std::shared_ptr<Connection>& connection) {
  if (closing_) return;
  RequestScope scope;
  scope.fd = connection->fd;
  ConnectionStream stream(*connection, limits_, closing_, scope);
  const bool last = ++connection->served >= limits_.keep_alive_requests;
  bool client_closes = false;
  bool answered = false;
  current_request = &scope;
  try {
    // Every answer is sent whole: a Range header is not applied (not even to an error's body).
    answered = process_request(stream, last, client_closes, [](httplib::Request& req) { req.ranges.clear(); });
  } catch (...) {
    answered = false;
  }
  current_request = nullptr;
  connection->head_size = 0;
  connection->scanned = 0;  // bytes after this request (a pipelined one) are searched from their start
  connection->body_pending = false;
  connection->fresh = false;
  if (closing_ || !answered) return;  // closed
  // A request refused or cut off may have left input unread: linger before closing.
  connection->closing = scope.close || scope.cut != Cut::none;
  if (!connection->closing && (client_closes || last)) return;
  doorman_->admit(connection);
}

GuardedHttpServer::Cut GuardedHttpServer::cut() {
  return current_request != nullptr ? current_request->cut : Cut::none;
}

bool GuardedHttpServer::client_gone() {
  if (current_request == nullptr) return false;
  const int ready = poll_one(current_request->fd, POLLIN | POLLRDHUP, 0ms);
  if (ready < 0) return true;
  if ((ready & (POLLERR | POLLHUP | POLLRDHUP)) != 0) return true;
  if ((ready & POLLIN) != 0) {
    char byte;
    return ::recv(current_request->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }
  return false;
}

void GuardedHttpServer::close_after_answer() {
  if (current_request != nullptr) current_request->close = true;
}

}  // namespace hm::dashboard
