// The messages between the page and the server, as text: the page description
// (GET /api/page), the live-update events (GET /api/events, Server-Sent
// Events) and the run-control request bodies (POST /api/...). PROTOCOL.md in
// this folder lists every message and field. Nothing here does I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dashboard/page_elements.hpp"
#include "dashboard/series_feed.hpp"
#include "economy/parameters.hpp"
#include "toolkit/error.hpp"

namespace hm::dashboard {

// A request body that cannot be used; the message says why (answered with 400).
class RequestError : public Error {
 public:
  explicit RequestError(const std::string& message) : Error(ErrorKind::request, message) {}
};

// The HTTP status that answers an error of this kind: 400 for a request,
// parameter or usage the caller can correct, 409 for a command the run's state
// does not allow, 503 while the server cannot answer (stopping, no model), 500
// for a file or internal fault.
int http_status(ErrorKind kind) noexcept;

// Request bodies may nest JSON arrays and objects this many levels deep; a
// deeper body is refused as it is read (the run controls need one level).
inline constexpr int kMaxJsonDepth = 16;

// The series the page is sent, in column order: every label of every chart,
// first appearance first, each once.
std::vector<std::string> feed_labels(std::span<const PagePlace> places);

// GET /api/page: the page name, the user parameters and every element place.
std::string page_description_json(const std::string& page_name, const UserParameters& params,
                                  std::span<const PagePlace> places, const std::vector<std::string>& labels);

// The run state as the JSON object answered by the run controls and /healthz.
std::string run_state_json(const RunState& state);

// The Server-Sent Events for one feed update, in order (hello, state, text, points).
// `is_chart[i]` is true at the places of chart elements (their text is null).
std::string update_events(const FeedUpdate& update, const std::vector<bool>& is_chart,
                          const std::vector<std::string>& labels);

// POST /api/reset: {"<parameter>": whole number, ...}; a parameter left out
// keeps its slider's initial value. Throws RequestError, whose message shows
// at most a short excerpt of a bad value (one line, control characters escaped).
ParameterValues parse_reset_request(std::string_view body, const UserParameters& params);

// POST /api/reset with the model's every parameter: the slider values as
// above, and beside them "set": ["NAME=VALUE", ...] (as household-run --set
// takes them, applied in order after the sliders), "variants": ["NAME", ...]
// (as --variant), "rule_set": "NAME" or null, and "entropy_seed": the run's
// entropy seed as household-run --entropy-seed takes it (decimal digits, as a
// text or a whole JSON number; null or left out: drawn at the Reset). Throws
// RequestError for a body of the wrong shape; the texts are checked by
// reset_parameters().
struct ResetRequest {
  ParameterValues values;
  std::vector<std::string> sets;
  std::vector<std::string> variants;
  std::string rule_set;      // empty: none
  bool compare = false;      // "compare": true: a paired baseline without the run's interventions
  bool measures = false;     // "measures": true: every measure of the measure table recorded and sent
  std::string entropy_seed;  // decimal digits; empty: drawn from the program's stream
};
ResetRequest parse_model_request(std::string_view body, const UserParameters& params);
// The parameter set a reset request builds, every other parameter at its
// default. Throws ParameterError, VariantError or RequestError with the
// message household-run gives for the same --set or --variant (without the
// option's name in front).
Parameters reset_parameters(const ResetRequest& request);

// POST /api/intervene: {"action": "ACTION" (economy/interventions.hpp, without
// its month), "month": whole number from 1, or null for the next month}.
struct InterveneRequest {
  std::string action;
  std::optional<std::int64_t> month;
};
InterveneRequest parse_intervene_request(std::string_view body);

// POST /api/present: {"on": true or false}.
bool parse_present_request(std::string_view body);

struct StartRequest {
  std::optional<double> months_per_second;  // empty: as fast as possible
  std::optional<std::int64_t> until;
};
// POST /api/start: {"months_per_second": number in [kMinMonthsPerSecond,
// kMaxMonthsPerSecond] or null, "until": whole number or null}.
// Throws RequestError.
StartRequest parse_start_request(std::string_view body);

// POST /api/step and /api/stop take no fields: an empty body or {}. Throws RequestError.
void parse_empty_request(std::string_view body);

}  // namespace hm::dashboard
