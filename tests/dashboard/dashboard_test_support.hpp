// Test support for the dashboard: an in-process server on a free loopback port
// with its model output discarded, JSON helpers, a live-stream reader and
// waiting for a condition with a generous deadline (never a timing assertion).
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "dashboard/page_description.hpp"
#include "dashboard/visualization_server.hpp"
#include "toolkit/output_sink.hpp"

namespace hm::dashboard::testing {

using nlohmann::json;

// Polls `condition` until it holds or a minute has passed; returns whether it held.
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// The dashboard as the program describes it, served in this process.
class LiveServer {
 public:
  explicit LiveServer(ServerOptions options = {}, ModelClass model_class = macro_model_class()) {
    if (options.model_output == nullptr) options.model_output = &sink_;
    const PageDescription d = describe_page("0");
    server_ = std::make_unique<VisualizationServer>(std::move(model_class), d.elements, d.page_name, d.model_params,
                                                    d.port, options);
    port_ = server_->bind("127.0.0.1");
    thread_ = std::thread([this] { server_->serve(); });
  }
  ~LiveServer() {
    server_->stop();
    thread_.join();
  }

  int port() const { return port_; }
  VisualizationServer& server() { return *server_; }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(60, 0);
    return c;
  }

  // POSTs JSON and returns the status and parsed body (null when not JSON).
  std::pair<int, json> post(const std::string& path, const std::string& body) const {
    auto result = client().Post(path, body, "application/json");
    if (!result) return {-1, json()};
    return {result->status, json::parse(result->body, nullptr, false)};
  }
  json state() const {
    auto result = client().Get("/api/state");
    return result ? json::parse(result->body) : json();
  }
  std::int64_t month() const { return state()["month"].get<std::int64_t>(); }

 private:
  NullSink sink_;
  std::unique_ptr<VisualizationServer> server_;
  int port_ = -1;
  std::thread thread_;
};

struct Event {
  std::string type;
  json data;
};

// Reads /api/events on its own thread and keeps every event, in order.
class EventReader {
 public:
  explicit EventReader(int port) : client_("127.0.0.1", port) {
    client_.set_read_timeout(120, 0);
    thread_ = std::thread([this] {
      client_.Get("/api/events", [this](const char* data, std::size_t size) {
        std::lock_guard lock(mutex_);
        buffer_.append(data, size);
        for (std::size_t end; (end = buffer_.find("\n\n")) != std::string::npos;) {
          parse_block(buffer_.substr(0, end));
          buffer_.erase(0, end + 2);
        }
        changed_.notify_all();
        return !quit_;
      });
    });
  }
  ~EventReader() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    client_.stop();
    thread_.join();
  }

  // Waits until `condition` holds for the events so far.
  bool wait_for(const std::function<bool(const std::vector<Event>&)>& condition) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return condition(events_); });
  }
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void parse_block(const std::string& block) {
    Event event;
    std::size_t at = 0;
    while (at < block.size()) {
      std::size_t end = block.find('\n', at);
      if (end == std::string::npos) end = block.size();
      const std::string line = block.substr(at, end - at);
      if (line.rfind("event: ", 0) == 0) event.type = line.substr(7);
      if (line.rfind("data: ", 0) == 0) event.data = json::parse(line.substr(6));
      at = end + 1;
    }
    if (!event.type.empty()) events_.push_back(std::move(event));
  }

  httplib::Client client_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string buffer_;
  std::vector<Event> events_;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace hm::dashboard::testing
