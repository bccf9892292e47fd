// GuardedHttpServer: cpp-httplib's Server with the connection handling that a
// server open to every program on the machine needs and that the library
// (0.11) leaves out. The library gives each connection a thread from the moment
// it is accepted, bounds neither the number of header lines nor a request's
// total time, and reads chunked bodies without a limit. Here instead:
//
// - A doorman thread holds every connection that is waiting for its request
//   (new ones, and kept-alive ones between requests) and reads heads and then
//   bodies as they arrive, without a thread per connection. Only a connection
//   whose whole request, head and body, has arrived is handed to a worker
//   thread, so clients that send slowly, or not at all, hold up nobody.
// - A head must arrive whole within head_timeout and fit max_head_bytes and
//   max_header_count (else 408 or 431, and the connection is closed). The raw
//   head then passes the head check (set_head_check) and must frame its body
//   one way only (see request_head.hpp; else 400 or 501). A body must arrive
//   within body_timeout (else 408) and fit max_body_bytes, and
//   max_wire_body_bytes on the wire however it is framed (else 413); each
//   read and write waits at most io_timeout.
// - At most max_connections connections wait for a request, and their
//   buffered bytes add up to at most max_waiting_bytes; beyond either, the one
//   that has waited longest is closed.
//
// Refusals made before a request is handed on are written by the doorman with
// "Connection: close" and a JSON error body, and the connection is closed.
// Requests are still parsed and routed by httplib (process_request), so every
// handler, pre-routing and error handler works as documented by the library;
// Range headers are not applied, every answer is sent whole.
// Invariants: a connection is owned by exactly one of the doorman, the worker
// queue or one worker; each is closed exactly once.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dashboard/request_head.hpp"

namespace hm::dashboard {

struct HttpLimits {
  std::size_t max_head_bytes = 32 * 1024;  // request line and headers together
  std::size_t max_header_count = 100;
  std::size_t max_body_bytes = std::size_t{1} << 20;       // a body as the handler reads it
  std::size_t max_wire_body_bytes = std::size_t{4} << 20;  // a body as sent, chunk framing included
  std::chrono::milliseconds head_timeout{10'000};          // from a connection's first wait for a head
  std::chrono::milliseconds body_timeout{10'000};          // from the head's arrival to the body's end
  std::chrono::milliseconds idle_timeout{10'000};          // a kept-alive connection with no new request
  std::chrono::milliseconds io_timeout{5'000};             // one read or write
  std::size_t keep_alive_requests = 100;                   // requests on one connection
  std::size_t max_connections = 512;                       // waiting for a request at once
  std::size_t max_waiting_bytes = std::size_t{64} << 20;   // bytes buffered by those, bodies included
  std::size_t max_queued = 256;                            // heads waiting for a worker; more get 503
  std::size_t workers = 64;                                // threads answering requests
  int listen_backlog = 128;
};

class GuardedHttpServer : public httplib::Server {
 public:
  explicit GuardedHttpServer(HttpLimits limits = {});
  ~GuardedHttpServer() override;
  GuardedHttpServer(const GuardedHttpServer&) = delete;
  GuardedHttpServer& operator=(const GuardedHttpServer&) = delete;

  const HttpLimits& limits() const { return limits_; }
  // A check of each request's head as sent (nothing decoded), run on the
  // doorman thread as soon as the head is whole, before any body is waited
  // for: a refusal is answered at once and the connection closed. It must be
  // quick and must not block. Set before listening.
  using HeadCheck = std::function<std::optional<HeadRefusal>(std::string_view head)>;
  void set_head_check(HeadCheck check) { head_check_ = std::move(check); }
  // Raises the bound socket's listen backlog (the library's is 5). REQUIRES: bound.
  void apply_listen_backlog();
  // Closes every connection and ends the doorman and the workers. Call after
  // stop() once listen_after_bind() has returned; also done on destruction.
  void close_connections();

  // Why the request being answered on this thread was cut off while it was read.
  enum class Cut { none, body_too_large, timed_out };
  static Cut cut();
  // Whether the client of the request being answered on this thread has closed
  // or reset its connection (for long answers such as a live stream).
  static bool client_gone();
  // Closes the connection of the request being answered on this thread once
  // its answer is sent (a body left unread, a refused request).
  static void close_after_answer();

 private:
  struct Connection;
  class Doorman;
  class ConnectionStream;

  bool process_and_close_socket(socket_t sock) override;
  void dispatch(std::shared_ptr<Connection> connection);      // on the doorman thread
  void serve(const std::shared_ptr<Connection>& connection);  // on a worker

  const HttpLimits limits_;
  HeadCheck head_check_;
  std::atomic<bool> closing_{false};
  std::atomic<std::size_t> queued_{0};
  std::unique_ptr<Doorman> doorman_;
  std::unique_ptr<httplib::ThreadPool> workers_;
};

}  // namespace hm::dashboard
