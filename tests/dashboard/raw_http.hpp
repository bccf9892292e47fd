// Test support: HTTP over a plain loopback socket, for requests no well-behaved
// client sends (odd headers, chunked bodies, a head sent a byte at a time).
// Every wait is bounded; nothing here asserts a timing.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace hm::dashboard::testing {

class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { close(); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Sends as much of `data` as the server takes within a few seconds; true when all of it went.
  bool send(std::string_view data) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!data.empty() && std::chrono::steady_clock::now() < deadline) {
      pollfd entry{fd_, POLLOUT, 0};
      if (::poll(&entry, 1, 100) <= 0) continue;
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return data.empty();
  }

  // Everything the server sends until it closes the connection, a whole
  // response has arrived (by its Content-Length), `until` has arrived, or
  // `limit` has passed.
  std::string read_response(std::chrono::seconds limit = std::chrono::seconds(30), std::string_view until = {}) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && !complete(text) &&
           (until.empty() || text.find(until) == std::string::npos)) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

  // True once the server has closed its side (reads end of stream or a reset) within `limit`.
  bool closed_by_server(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      char buffer[4096];
      if (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) return true;
    }
    return false;
  }

  int fd() const { return fd_; }

 private:
  static bool complete(const std::string& text) {
    const std::size_t head_end = text.find("\r\n\r\n");
    if (head_end == std::string::npos) return false;
    const std::size_t at = text.find("Content-Length: ");
    if (at == std::string::npos || at > head_end) return false;
    const std::size_t length = std::strtoull(text.c_str() + at + 16, nullptr, 10);
    return text.size() >= head_end + 4 + length;
  }

  int fd_ = -1;
  bool connected_ = false;
};

// The status code of a response's first line, or -1.
inline int status_of(const std::string& response) {
  if (response.rfind("HTTP/1.1 ", 0) != 0 || response.size() < 12) return -1;
  return std::atoi(response.c_str() + 9);
}

// The body of the first response in `response` (by its Content-Length, else everything after the head).
inline std::string body_of(const std::string& response) {
  const std::size_t at = response.find("\r\n\r\n");
  if (at == std::string::npos) return std::string();
  const std::size_t length_at = response.find("Content-Length: ");
  if (length_at == std::string::npos || length_at > at) return response.substr(at + 4);
  return response.substr(at + 4, std::strtoull(response.c_str() + length_at + 16, nullptr, 10));
}

}  // namespace hm::dashboard::testing
