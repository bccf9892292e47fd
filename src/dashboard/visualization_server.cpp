#include "dashboard/visualization_server.hpp"

#include <httplib.h>
#include <malloc.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>

#include "dashboard/distribution_view.hpp"
#include "dashboard/guarded_http_server.hpp"
#include "dashboard/host_check.hpp"
#include "dashboard/message_text.hpp"
#include "dashboard/page_assets.hpp"
#include "dashboard/protocol.hpp"
#include "dashboard/run_pool.hpp"
#include "dashboard/series_feed.hpp"
#include "dashboard/stdout_pump.hpp"
#include "observe/series_csv.hpp"
#include "toolkit/html_text.hpp"
#include "toolkit/number_text.hpp"

namespace hm::dashboard {
namespace {

using namespace std::chrono_literals;

// How long a live stream gathers new months before sending them: at most this
// many messages a second per page, each carrying every month since the last.
constexpr auto kBatchInterval = 25ms;
constexpr auto kKeepAliveInterval = 15s;
constexpr std::size_t kRowsPerMessage = 2000;
// How often a waiting live stream looks whether its page has gone.
constexpr auto kGoneCheckInterval = 200ms;
// CSV rows written at a time by a download.
constexpr std::size_t kCsvRowsPerChunk = 1000;

std::string error_json(const std::string& message) {
  return nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void send_error(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(error_json(message), "application/json");
}

bool is_json_content_type(const std::string& value) {
  std::string lower = value.substr(0, value.find(';'));
  lower.erase(std::remove(lower.begin(), lower.end(), ' '), lower.end());
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "application/json";
}

// Whether an Origin header names the site the Host header names (the page's own).
bool same_origin(const std::string& origin, const std::string& host) {
  const std::string own = "http://" + host;
  return origin.size() == own.size() && std::equal(origin.begin(), origin.end(), own.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// Why `host`:`port` cannot be listened on, found by trying it with a socket of our own.
std::string why_cannot_listen(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0) {
    return std::string("cannot resolve the host: ") + ::gai_strerror(error);
  }
  std::string reason = "the address cannot be bound";
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    const int fd = ::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (fd < 0) {
      reason = std::strerror(errno);
      continue;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, entry->ai_addr, entry->ai_addrlen) != 0 || ::listen(fd, 1) != 0) reason = std::strerror(errno);
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return reason;
}

bool is_wildcard(const std::string& host) { return host == "0.0.0.0" || host == "::" || host.empty(); }

// The HTTP limits, with a thread for every live page and 32 more for everything else.
HttpLimits http_limits(const ServerOptions& options) {
  HttpLimits limits;
  limits.workers = options.max_live_pages + 32;
  return limits;
}

bool has_body(const httplib::Request& req) {
  return req.has_header("Transfer-Encoding") ||
         (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
}

// The feed's labels followed by every other series, so that the feed's copy
// holds all sixteen for the CSV download whatever the charts show.
std::vector<std::string> all_series_labels(std::vector<std::string> labels) {
  for (const char* label : MacroModel::kSeriesLabels) {
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.emplace_back(label);
  }
  return labels;
}

// The text for an error answer that httplib made itself, without a body.
std::string library_error_text(int status) {
  switch (status) {
    case 400:
      return "the request could not be read (a malformed request line, header or body)";
    case 404:
      return "no such page";
    case 413:
      return "the request body is larger than 1 MiB";
    case 414:
      return "the request path is too long";
    case 416:
      return "the requested range cannot be served";
    default:
      return "the request could not be answered";
  }
}

}  // namespace

std::string listen_host() {
  const char* host = std::getenv("HOST");
  return (host == nullptr || *host == '\0') ? std::string("127.0.0.1") : std::string(host);
}

struct VisualizationServer::Impl {
  Impl(ModelClass model_class, std::span<const PagePlace> page_elements, std::string name, UserParameters params,
       std::int64_t chosen_port, ServerOptions server_options);

  void route(const httplib::Request& req, const std::string& body, httplib::Response& res);
  // The run a request names: `key=KEY` (the tab that made it), `run=ID` (any
  // page, read-only) or neither (the run built at start). Answers the error
  // and returns nullptr when there is no such run, or when `control` is asked
  // for with only the run's id.
  std::shared_ptr<RunSlot> run_of(const httplib::Request& req, bool control, httplib::Response& res);
  void serve_events(const std::shared_ptr<RunSlot>& slot, httplib::Response& res);
  void serve_csv(const std::shared_ptr<RunSlot>& slot, httplib::Response& res);
  std::string pool_json() const;
  std::optional<HeadRefusal> check_head(std::string_view head) const;
  httplib::Server::HandlerResponse check_request(const httplib::Request& req, httplib::Response& res);
  template <class Command>
  void run_command(const httplib::Request& req, const std::string& body, httplib::Response& res, Command command);

  // The description, fixed at construction.
  std::span<const PagePlace> elements;
  std::string page_name;
  UserParameters model_params;
  std::int64_t port;
  ServerOptions options;
  std::vector<std::string> labels;       // the feed's columns: every series, the charted ones first
  std::vector<std::size_t> csv_columns;  // the feed column of each series in collection order
  std::vector<bool> is_chart;
  std::string index_html;
  std::string page_json;

  // Declared in this order so that the runs stop before the pump goes.
  std::unique_ptr<StdoutPump> pump;
  std::shared_ptr<MemoryBudget> budget;
  RunPool pool;
  std::shared_ptr<RunSlot> shared_run;  // built at bind(); requests that name no run address it
  GuardedHttpServer http;

  std::string host;
  int bound_port = -1;
  std::atomic<std::size_t> live_pages{0};
  std::atomic<bool> stopping{false};
  std::atomic<bool> serving{false};
};

namespace {

void check_description(std::span<const PagePlace> elements, const UserParameters& params) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const std::string place = "page element " + std::to_string(i + 1);
    for (const ChartSeries& series : elements[i].series) {
      const auto& known = MacroModel::kSeriesLabels;
      if (std::find(known.begin(), known.end(), series.label) == known.end()) {
        throw std::invalid_argument(place + ": the model has no series labelled \"" + std::string(series.label) + "\"");
      }
    }
  }
  for (const UserParameter& parameter : params) {
    const std::string name(parameter.name);
    const SliderParameter& slider = parameter.slider;
    const ParameterInfo* info = find_parameter(name);
    if (info == nullptr || info->kind != ParameterKind::whole) {
      throw std::invalid_argument("user parameter \"" + name + "\" is not a whole-number model parameter");
    }
    if (!(slider.min_value <= slider.value && slider.value <= slider.max_value) || slider.step < 1) {
      throw std::invalid_argument("user parameter \"" + name + "\": its slider bounds do not hold its value");
    }
    // Every value the slider offers must be one the model accepts with the
    // other parameters at their defaults; the limits are intervals, so the
    // two ends decide.
    for (const std::int64_t end : {slider.min_value, slider.max_value}) {
      Parameters params;
      params.*(info->whole) = end;
      try {
        check_parameters(params);
      } catch (const ParameterError& error) {
        throw std::invalid_argument("user parameter \"" + name + "\": its slider offers " + std::to_string(end) +
                                    ", which the model refuses (" + error.what() + ")");
      }
    }
  }
}

}  // namespace

VisualizationServer::Impl::Impl(ModelClass model_class, std::span<const PagePlace> page_elements, std::string name,
                                UserParameters params, std::int64_t chosen_port, ServerOptions server_options)
    : elements((check_description(page_elements, params), page_elements)), page_name(std::move(name)),
      model_params(std::move(params)), port(chosen_port), options(server_options),
      labels(all_series_labels(feed_labels(elements))),
      pump(options.model_output == nullptr ? std::make_unique<StdoutPump>() : nullptr),
      budget(std::make_shared<MemoryBudget>(options.run_limits.memory_mib << 20)),
      pool(
          options.run_limits, labels.size(), options.model_output != nullptr ? *options.model_output : *pump,
          [this, model_class](SeriesFeed& feed, LineSink& output) {
            auto runner = std::make_unique<ModelRunner>(model_class, labels, elements, feed, output, options.streams);
            runner->set_memory_budget(budget);
            return runner;
          },
          [this](ModelRunner& runner) {
            ParameterValues initial;
            for (const auto& [name, slider] : model_params) initial[std::string(name)] = slider.value;
            runner.launch(initial);
          }),
      http(http_limits(options)) {
  for (const PagePlace& element : elements) is_chart.push_back(element.kind == PlaceKind::chart);
  for (const char* label : MacroModel::kSeriesLabels)
    csv_columns.push_back(static_cast<std::size_t>(std::find(labels.begin(), labels.end(), label) - labels.begin()));
  page_json = page_description_json(page_name, model_params, elements, labels);
  const PageAsset* index = find_page_asset("/");
  index_html.assign(reinterpret_cast<const char*>(index->data), index->size);
  const std::string placeholder = "{{PAGE_NAME}}";
  for (std::size_t at; (at = index_html.find(placeholder)) != std::string::npos;) {
    index_html.replace(at, placeholder.size(), html_escaped(page_name));
  }

  // Every method and path comes to route(), which answers 404 and 405 itself.
  // Bodies are read here, up to the limit however they are framed (the
  // library's own limit holds only for a declared Content-Length).
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) { route(req, "", res); };
  const auto body_handler = [this](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& read_content) {
    std::string body;
    if (has_body(req)) {
      const std::size_t limit = http.limits().max_body_bytes;
      bool too_large = false;
      const bool read = read_content([&](const char* data, std::size_t size) {
        if (body.size() + size > limit) {
          too_large = true;
          return false;
        }
        body.append(data, size);
        return true;
      });
      if (!read) {
        GuardedHttpServer::close_after_answer();
        if (too_large || res.status == 413 || GuardedHttpServer::cut() == GuardedHttpServer::Cut::body_too_large)
          return send_error(res, 413, "the request body is larger than 1 MiB");
        if (GuardedHttpServer::cut() == GuardedHttpServer::Cut::timed_out)
          return send_error(res, 408, "the request body did not arrive in time");
        return send_error(res, 400, "the request body could not be read (malformed chunked framing?)");
      }
    }
    route(req, body, res);
  };
  http.Get(".*", handler);
  http.Post(".*", body_handler);
  http.Put(".*", body_handler);
  http.Patch(".*", body_handler);
  http.Delete(".*", body_handler);
  http.Options(".*", handler);
  http.set_head_check([this](std::string_view head) { return check_head(head); });
  http.set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return check_request(req, res); });
  // Errors the library answers itself (a malformed request, a body cut off)
  // get the same JSON body as every other error.
  http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (GuardedHttpServer::cut() != GuardedHttpServer::Cut::none) {
      GuardedHttpServer::close_after_answer();
      if (GuardedHttpServer::cut() == GuardedHttpServer::Cut::timed_out) {
        send_error(res, 408, "the request did not arrive in time");
      } else {
        send_error(res, 413, "the request body is larger than 1 MiB");
      }
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!res.body.empty() || res.content_length_ > 0 || res.content_provider_)
      return httplib::Server::HandlerResponse::Unhandled;
    // What is left of such a request cannot be told from the next one.
    GuardedHttpServer::close_after_answer();
    send_error(res, res.status, library_error_text(res.status));
    return httplib::Server::HandlerResponse::Handled;
  }));
  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
    std::string message = "internal error";
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
      message += ": " + excerpt_for_message(e.what(), 200);
    } catch (...) {
    }
    send_error(res, 500, message);
  });
  // Answers and stream messages are small: send them at once rather than wait for an acknowledgement.
  http.set_tcp_nodelay(true);
  // Only SO_REUSEADDR: a port held by another program must fail, never be shared.
  http.set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  http.set_default_headers({{"X-Content-Type-Options", "nosniff"}});
}

// As soon as a request head has arrived, before its body is waited for: the
// Host header as sent (a percent-encoded name such as "localhost%00" is not
// this server's name, whatever it decodes to), and bodies that a method does
// not take. A refused request's connection is closed after the answer.
std::optional<HeadRefusal> VisualizationServer::Impl::check_head(std::string_view head) const {
  const auto hosts = raw_header_values(head, "Host");
  if (hosts.size() != 1 || hosts.front().empty())
    return HeadRefusal{400, "Bad Request", "the request must carry exactly one Host header, naming this server"};
  if (!host_is_allowed(hosts.front(), host)) {
    return HeadRefusal{421, "Misdirected Request",
                       "this server does not answer to the name in the Host header, \"" +
                           excerpt_for_message(hosts.front()) + "\"; open the address it printed at start"};
  }
  const std::string_view method = request_method(head);
  const bool takes_body = method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
  const auto lengths = raw_header_values(head, "Content-Length");
  const bool body = !raw_header_values(head, "Transfer-Encoding").empty() ||
                    std::any_of(lengths.begin(), lengths.end(), [](std::string_view n) { return n != "0"; });
  if (!takes_body && body) {
    return HeadRefusal{400, "Bad Request", excerpt_for_message(method, 20) + " requests take no request body"};
  }
  return std::nullopt;
}

// Before anything is routed or a body read, again on the head as httplib
// parsed it: the Host header, and bodies that cannot be taken. A request refused here leaves its body unread, so its
// connection is closed after the answer.
httplib::Server::HandlerResponse VisualizationServer::Impl::check_request(const httplib::Request& req,
                                                                          httplib::Response& res) {
  const auto refuse = [&](int status, const std::string& message) {
    GuardedHttpServer::close_after_answer();
    send_error(res, status, message);
    return httplib::Server::HandlerResponse::Handled;
  };
  const std::size_t hosts = req.get_header_value_count("Host");
  const std::string named = hosts == 1 ? req.get_header_value("Host") : "";
  if (hosts != 1 || named.empty())
    return refuse(400, "the request must carry exactly one Host header, naming this server");
  if (!host_is_allowed(named, host)) {
    return refuse(421, "this server does not answer to the name in the Host header, \"" + excerpt_for_message(named) +
                           "\"; open the address it printed at start");
  }
  const bool takes_body =
      req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "DELETE";
  if (!takes_body && has_body(req))
    return refuse(400, excerpt_for_message(req.method, 20) + " requests take no request body");
  if (req.has_header("Content-Length")) {
    const std::string length = req.get_header_value("Content-Length");
    const bool digits = !length.empty() && length.size() <= 19 &&
                        std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return refuse(400, "the Content-Length header is not a whole number");
    if (std::stoull(length) > http.limits().max_body_bytes) return refuse(413, "the request body is larger than 1 MiB");
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

void VisualizationServer::Impl::route(const httplib::Request& req, const std::string& body, httplib::Response& res) {
  const std::string& path = req.path;
  const bool get = req.method == "GET" || req.method == "HEAD";
  const bool post = req.method == "POST";
  const std::string shown_path = excerpt_for_message(path, 100);
  const auto wrong_method = [&](const char* allowed) {
    res.set_header("Allow", allowed);
    send_error(
        res, 405,
        excerpt_for_message(req.method, 20) + " is not allowed on " + shown_path + " (allowed: " + allowed + ")");
  };

  if (path == "/api/runs" && post) {
    return run_command(req, body, res, [this](std::string_view text) {
      parse_empty_request(text);
      const std::shared_ptr<RunSlot> slot = pool.create();
      return nlohmann::json{
          {"id", slot->id}, {"key", slot->key}, {"state", nlohmann::json::parse(run_state_json(slot->runner->state()))}}
          .dump();
    });
  }
  if (path == "/api/reset" || path == "/api/step" || path == "/api/start" || path == "/api/stop" ||
      path == "/api/intervene" || path == "/api/present") {
    if (!post) return wrong_method("POST");
    const std::shared_ptr<RunSlot> slot = run_of(req, true, res);
    if (!slot) return;
    ModelRunner& runner = *slot->runner;
    if (path == "/api/intervene") {
      return run_command(req, body, res, [&runner](std::string_view text) {
        const InterveneRequest intervene = parse_intervene_request(text);
        return runner.intervene(intervene.action, intervene.month);
      });
    }
    if (path == "/api/present") {
      return run_command(req, body, res, [this, slot](std::string_view text) {
        pool.present(slot, parse_present_request(text));
        return slot->runner->state();
      });
    }
    if (path == "/api/reset") {
      return run_command(req, body, res, [this, &runner](std::string_view text) {
        const ResetRequest request = parse_model_request(text, model_params);
        const RunState state =
            runner.reset(reset_parameters(request), request.compare, request.measures, request.entropy_seed);
        // The old model's memory goes back to the system, not only to the allocator.
        ::malloc_trim(0);
        return state;
      });
    }
    if (path == "/api/step") {
      return run_command(req, body, res, [&runner](std::string_view text) {
        parse_empty_request(text);
        return runner.step();
      });
    }
    if (path == "/api/start") {
      return run_command(req, body, res, [&runner](std::string_view text) {
        const StartRequest start = parse_start_request(text);
        return runner.start(start.months_per_second, start.until);
      });
    }
    return run_command(req, body, res, [&runner](std::string_view text) {
      parse_empty_request(text);
      return runner.stop();
    });
  }

  const PageAsset* asset = path == "/" ? nullptr : find_page_asset(path);
  const bool known = path == "/" || asset != nullptr || path == "/api/page" || path == "/api/events" ||
                     path == "/api/state" || path == "/api/series.csv" || path == "/api/run.json" ||
                     path == "/api/runs" || path == "/api/distribution" || path == "/healthz";
  if (!known) return send_error(res, 404, "no such page: " + shown_path);
  if (!get) return wrong_method(path == "/api/runs" ? "GET, HEAD, POST" : "GET, HEAD");

  if (path == "/") {
    res.set_header("Cache-Control", "no-cache");
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'");
    res.set_content(index_html, "text/html; charset=utf-8");
  } else if (asset != nullptr) {
    res.set_header("Cache-Control", "no-cache");
    res.set_content(reinterpret_cast<const char*>(asset->data), asset->size, std::string(content_type_for(path)));
  } else if (path == "/api/page") {
    res.set_header("Cache-Control", "no-store");
    res.set_content(page_json, "application/json");
  } else if (path == "/api/runs") {
    res.set_header("Cache-Control", "no-store");
    res.set_content(pool_json(), "application/json");
  } else if (path == "/healthz") {
    const RunState state = shared_run->feed.state();
    res.set_header("Cache-Control", "no-store");
    res.set_content(R"({"status":"ok","state":)" + run_state_json(state) + "}", "application/json");
  } else if (const std::shared_ptr<RunSlot> slot = run_of(req, false, res); !slot) {
    return;
  } else if (path == "/api/state") {
    // From the published copy: answers at once even while a month is being stepped.
    const RunState state = slot->feed.state();
    res.set_header("Cache-Control", "no-store");
    res.set_content(run_state_json(state), "application/json");
  } else if (path == "/api/series.csv") {
    serve_csv(slot, res);
  } else if (path == "/api/distribution") {
    try {
      const std::string field = req.has_param("field") ? req.get_param_value("field") : "household_money";
      res.set_content(
          slot->runner->read_model([&](const MacroModel& model) { return distribution_json(model, field); }),
          "application/json");
      res.set_header("Cache-Control", "no-store");
    } catch (const Error& error) {
      send_error(res, http_status(error.kind()), error.what());
    }
  } else if (path == "/api/run.json") {
    try {
      res.set_content(slot->runner->identity_json() + "\n", "application/json");
      res.set_header("Content-Disposition", "attachment; filename=\"household-model-series.csv.run.json\"");
      res.set_header("Cache-Control", "no-store");
    } catch (const Error& error) {
      send_error(res, http_status(error.kind()), error.what());
    }
  } else {
    serve_events(slot, res);
  }
}

std::shared_ptr<RunSlot> VisualizationServer::Impl::run_of(const httplib::Request& req, bool control,
                                                           httplib::Response& res) {
  std::shared_ptr<RunSlot> slot;
  if (req.has_param("key")) {
    slot = pool.find_by_key(req.get_param_value("key"));
  } else if (req.has_param("run")) {
    slot = pool.find_by_id(req.get_param_value("run"));
    if (slot && control) {
      send_error(res, 403,
                 "this page follows run " + slot->id + " read-only: only the tab that made the run can change it");
      return nullptr;
    }
  } else {
    slot = shared_run;
  }
  if (!slot) {
    send_error(res, 404,
               "no such run: it was freed after " + std::to_string(pool.limits().idle_seconds) +
                   " s without a page watching it, or the server was restarted; reload the page for a new run");
    return nullptr;
  }
  slot->touch();
  return slot;
}

std::string VisualizationServer::Impl::pool_json() const {
  const RunLimits& limits = pool.limits();
  const std::string presented = pool.presented_id();
  nlohmann::json out = {{"runs", pool.size()},
                        {"max_runs", limits.max_runs},
                        {"idle_seconds", limits.idle_seconds},
                        {"memory_mib", limits.memory_mib},
                        {"memory_used_mib", static_cast<double>(budget->used()) / (1 << 20)},
                        {"live_pages", live_pages.load()},
                        {"max_live_pages", options.max_live_pages},
                        {"presented", presented.empty() ? nlohmann::json(nullptr) : nlohmann::json(presented)}};
  return out.dump();
}

template <class Command>
void VisualizationServer::Impl::run_command(const httplib::Request& req, const std::string& body,
                                            httplib::Response& res, Command command) {
  // A request without a body needs no Content-Type. Such a request is one a
  // page on another site may send without asking first (a form, or a fetch in
  // "no-cors" mode), so one that says it comes from another origin is refused;
  // a body marked as JSON cannot be sent cross-site without the browser asking first.
  if (!has_body(req) && !req.has_header("Content-Type")) {
    if (req.has_header("Origin") && !same_origin(req.get_header_value("Origin"), req.get_header_value("Host"))) {
      return send_error(res, 403,
                        "requests from another site are refused (Origin " +
                            excerpt_for_message(req.get_header_value("Origin")) + ")");
    }
  } else if (!is_json_content_type(req.get_header_value("Content-Type"))) {
    return send_error(res, 415, "send the request body as JSON with Content-Type: application/json");
  }
  try {
    const auto answer = command(std::string_view(body));
    res.set_header("Cache-Control", "no-store");
    if constexpr (std::is_same_v<std::decay_t<decltype(answer)>, RunState>) {
      res.set_content(run_state_json(answer), "application/json");
    } else {
      res.set_content(answer, "application/json");
    }
  } catch (const Error& error) {
    send_error(res, http_status(error.kind()), error.what());
  }
}

void VisualizationServer::Impl::serve_events(const std::shared_ptr<RunSlot>& slot, httplib::Response& res) {
  if (live_pages.fetch_add(1) >= options.max_live_pages) {
    live_pages.fetch_sub(1);
    return send_error(
        res, 503,
        "too many live pages are open (at most " + std::to_string(options.max_live_pages) + "); close one and reload");
  }
  res.set_header("Cache-Control", "no-store");
  auto cursor = std::make_shared<FeedCursor>();
  auto first = std::make_shared<bool>(true);
  slot->watchers.fetch_add(1);
  SeriesFeed& feed = slot->feed;
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, slot, &feed, cursor, first](std::size_t, httplib::DataSink& sink) {
        if (*first) {
          *first = false;
          const std::string retry = "retry: 1000\n\n";
          if (!sink.write(retry.data(), retry.size())) return false;
        }
        if (stopping.load()) {
          sink.done();
          return true;
        }
        // Waits in short turns, so that a page that has gone gives its place back at once.
        bool news = false;
        for (auto waited = 0ms; !news && waited < kKeepAliveInterval; waited += kGoneCheckInterval) {
          if (GuardedHttpServer::client_gone()) return false;
          news = feed.wait(*cursor, kGoneCheckInterval);
        }
        if (!news) {
          const std::string ping = ": keep-alive\n\n";
          return sink.write(ping.data(), ping.size());
        }
        const FeedUpdate update = feed.read(*cursor, kRowsPerMessage);
        if (update.closed) {
          sink.done();
          return true;
        }
        const std::string events = update_events(update, is_chart, labels);
        if (!events.empty() && !sink.write(events.data(), events.size())) return false;
        // Let the next months gather, so a fast run reaches the page in batches;
        // a change of run state (a stop, a reset) goes out at once.
        if (!update.more) feed.wait_for_state(*cursor, kBatchInterval);
        return true;
      },
      [this, slot](bool) {
        slot->touch();
        slot->watchers.fetch_sub(1);
        live_pages.fetch_sub(1);
      });
}

// The current run's series as CSV, written a slice at a time from a snapshot
// of the feed's copy: the download never holds the model, never builds the
// whole text, and stays whole even when the run is reset meanwhile.
void VisualizationServer::Impl::serve_csv(const std::shared_ptr<RunSlot>& slot, httplib::Response& res) {
  if (stopping.load()) return send_error(res, 503, "the server is stopping");
  auto snapshot = std::make_shared<const SeriesSnapshot>(slot->feed.snapshot());
  auto next_row = std::make_shared<std::size_t>(0);
  auto header_sent = std::make_shared<bool>(false);
  res.set_header("Content-Disposition", "attachment; filename=\"household-model-series.csv\"");
  res.set_header("Cache-Control", "no-store");
  res.set_chunked_content_provider("text/csv; charset=utf-8",
                                   [this, snapshot, next_row, header_sent](std::size_t, httplib::DataSink& sink) {
                                     std::string text;
                                     if (!*header_sent) {
                                       *header_sent = true;
                                       text = series_csv_header();
                                     }
                                     const std::size_t end = std::min(snapshot->rows(), *next_row + kCsvRowsPerChunk);
                                     for (std::size_t row = *next_row; row < end; ++row) {
                                       text.append(std::to_string(row + 1));
                                       for (const std::size_t column : csv_columns) {
                                         text.push_back(',');
                                         append_number_text(text, snapshot->value(column, row));
                                       }
                                       text.push_back('\n');
                                     }
                                     *next_row = end;
                                     if (!text.empty() && !sink.write(text.data(), text.size())) return false;
                                     if (*next_row == snapshot->rows()) sink.done();
                                     return true;
                                   });
}

VisualizationServer::VisualizationServer(ModelClass model_class, std::span<const PagePlace> elements,
                                         std::string page_name, UserParameters model_params, std::int64_t port,
                                         ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(model_class), elements, std::move(page_name), std::move(model_params),
                                   port, options)) {}

VisualizationServer::~VisualizationServer() {
  stop();
  impl_->pool.stop();
}

int VisualizationServer::bind(const std::string& host) {
  // Writing to a connection the page has closed must fail the write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  Impl& s = *impl_;
  const std::string shown_host = escaped_for_message(host);
  const auto where = [&] {
    return (host.find(':') != std::string::npos ? "[" + shown_host + "]" : shown_host) + ":" + std::to_string(s.port);
  };
  const int tries = s.options.draw_port ? std::max(1, s.options.port_draws) : 1;
  int bound = -1;
  for (int attempt = 1;; ++attempt) {
    if (s.port < 0 || s.port > 65535) {
      throw PortRangeError("cannot listen on " + where() + ": port outside 0..65535");
    }
    const int port = static_cast<int>(s.port);
    bound = port == 0 ? s.http.bind_to_any_port(host) : (s.http.bind_to_port(host, port) ? port : -1);
    if (bound >= 0) break;
    if (attempt == tries) {
      std::string message = "cannot listen on " + where() + ": " + why_cannot_listen(host, port);
      if (tries > 1) message += " (the last of " + std::to_string(tries) + " ports drawn at random)";
      throw StartError(message);
    }
    s.port = s.options.draw_port();
  }
  s.http.apply_listen_backlog();
  s.host = host;
  s.bound_port = bound;
  s.shared_run = s.pool.create_lasting();
  return bound;
}

void VisualizationServer::serve() {
  Impl& s = *impl_;
  s.serving = true;
  if (!s.stopping) s.http.listen_after_bind();
  s.pool.close_feeds();  // ends every live stream, also when listening failed
  s.http.close_connections();
  s.serving = false;
}

void VisualizationServer::stop() {
  Impl& s = *impl_;
  s.stopping = true;
  s.pool.close_feeds();
  while (s.serving) {
    s.http.stop();
    std::this_thread::sleep_for(1ms);
  }
}

void VisualizationServer::start() {
  bind(listen_host());
  std::printf("%s: open %s in a web browser%s\n", impl_->page_name.c_str(), address().c_str(),
              is_wildcard(impl_->host) ? " (listening on every address of this machine)" : "");
  std::fflush(stdout);
  serve();
}

std::string VisualizationServer::address() const {
  const Impl& s = *impl_;
  if (s.bound_port < 0) return "";
  std::string host = is_wildcard(s.host) ? "127.0.0.1" : s.host;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(s.bound_port) + "/";
}

}  // namespace hm::dashboard
