// VisualizationServer: serves a described dashboard page over HTTP and runs its
// model. Built from a model class, the page's place table (one element may
// stand at several places), a page name, the user parameters and a port; it
// holds the runs of run_pool.hpp (the one built at start, and one for each
// open tab, within ServerOptions::run_limits), steps each on request, and
// streams each new month's points to the pages that watch it (PROTOCOL.md has
// the messages).
// Listens on 127.0.0.1 unless the HOST environment variable names another
// address: the page has no login, so it is not exposed by default. Every
// request passes the limits of GuardedHttpServer and the Host check of
// host_check.hpp before it is routed (PROTOCOL.md lists them).
// Invariants: a bad request never changes the model; a slow or vanished page
// never holds up stepping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "dashboard/model_runner.hpp"
#include "dashboard/page_elements.hpp"
#include "dashboard/run_limits.hpp"
#include "toolkit/error.hpp"
#include "toolkit/output_sink.hpp"

namespace hm::dashboard {

// The server could not start listening; the message names the address and the reason.
class StartError : public Error {
 public:
  explicit StartError(const std::string& message, ErrorKind kind = ErrorKind::unavailable) : Error(kind, message) {}
};

// The port lies outside 0..65535, so no address could be listened on with it:
// bad input, like a PORT value that is not a number.
class PortRangeError : public StartError {
 public:
  explicit PortRangeError(const std::string& message) : StartError(message, ErrorKind::usage) {}
};

struct ServerOptions {
  // Where the model's output lines go; nullptr: standard output, through a
  // writer thread that never lets a full pipe hold up the model.
  LineSink* model_output = nullptr;
  // Live pages served at once; more are refused with 503.
  std::size_t max_live_pages = 32;
  // The program's entropy stream, from which every run's seed is drawn;
  // nullptr: the server's own, seeded from system entropy.
  std::shared_ptr<RunStreams> streams;
  // Where the port was drawn at random rather than named: a draw of another
  // one. When set, bind() tries up to `port_draws` ports in all (the one the
  // server was built with first), so that a drawn port something else holds
  // does not end the program.
  std::function<std::int64_t()> draw_port;
  int port_draws = 16;
  // How many runs the server holds (one per open tab), how long an unwatched
  // run is kept and how much memory the runs' series may take (run_limits.hpp).
  RunLimits run_limits;
};

class VisualizationServer {
 public:
  // `elements`: the page's places in order, a static table that outlives the
  // server. Throws std::invalid_argument when the description cannot be served
  // (a chart of an unknown series, a parameter that is not a whole-number model
  // parameter, a slider whose bounds do not hold its value).
  VisualizationServer(ModelClass model_class, std::span<const PagePlace> elements, std::string page_name,
                      UserParameters model_params, std::int64_t port, ServerOptions options = {});
  // REQUIRES: serve() is not running (stop() it and let it return first).
  ~VisualizationServer();
  VisualizationServer(const VisualizationServer&) = delete;
  VisualizationServer& operator=(const VisualizationServer&) = delete;

  // Listens on listen_host() and the port, prints the address to open on
  // standard output, and serves until stop(). Throws StartError.
  void start();

  // start() in two parts. bind() opens the listening socket (port 0: any free
  // port; with ServerOptions::draw_port, another drawn port while the one
  // tried cannot be listened on), builds the first model and returns the port
  // bound. Throws StartError.
  int bind(const std::string& host);
  // Answers requests until stop(). REQUIRES: bind() succeeded.
  void serve();
  // Ends serve() and every live stream; callable from any thread, more than once.
  void stop();

  // "http://127.0.0.1:8080/" once bound; a wildcard host is shown as 127.0.0.1.
  std::string address() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The HOST environment variable, or "127.0.0.1" when it is unset or empty.
std::string listen_host();

}  // namespace hm::dashboard
