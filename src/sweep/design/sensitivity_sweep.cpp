#include "sweep/design/sensitivity_sweep.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "observe/atomic_file.hpp"
#include "observe/json_within_limits.hpp"
#include "sweep/design/sweep_file.hpp"
#include "toolkit/one_line_text.hpp"
#include "toolkit/python_child.hpp"

namespace hm {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr const char* kModule = "household_model.sensitivity";
constexpr const char* kModulePrefix = "household_model.sensitivity: ";

// The last line the child wrote on standard error that says something.
std::string last_line(const std::string& text) {
  std::string line;
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t begin = text.rfind('\n', end - 1);
    const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
    line = text.substr(from, end - from);
    if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
    if (begin == std::string::npos) break;
    end = begin;
  }
  return {};
}

// Runs the package's command; returns its standard output. A refused request
// (status 2) throws SweepError with the package's message; anything else that
// goes wrong throws SensitivityError saying how to set Python up.
std::string run_package(const std::vector<std::string>& command) {
  const std::string python = python_interpreter();
  const ChildResult result = run_python_module(kModule, command);
  const std::string setup =
      "; the sensitivity designs and statistics need Python 3 with the household_model package, NumPy, pandas and "
      "SciPy (set HM_PYTHON to the interpreter and PYTHONPATH to the package's folder)";
  if (!result.started) {
    throw SensitivityError("cannot run Python '" + python + "': " + result.err + setup);
  }
  if (result.status == 0) return result.out;
  std::string message = last_line(result.err);
  const bool own = message.rfind(kModulePrefix, 0) == 0;
  if (own) message.erase(0, std::string(kModulePrefix).size());
  if (own && result.status == 2) throw SweepError(message);
  if (own) throw SensitivityError(message + setup);
  if (message.empty()) message = "it ended with status " + std::to_string(result.status);
  throw SensitivityError("cannot run " + std::string(kModule) + " with '" + python + "': " + message + setup);
}

// Parses a sweep file for its design, within the limits parse_sweep() keeps
// (in time linear in the text's length); a text that is not JSON gives a
// discarded value, left for parse_sweep() to refuse. Throws SweepError past
// the depth a sweep may nest or for a repeated key.
Json parse_for_design(const std::string& text) {
  try {
    return parse_json_within<Json>(text, JsonLimits{kMaxSweepJsonDepth, true});
  } catch (const JsonLimitError& error) {
    if (error.limit() == JsonLimitError::Limit::repeated_key) {
      throw SweepError("sweep: the field \"" + one_line_text(error.key()) + "\" appears twice in one object");
    }
    throw SweepError("sweep: the description is nested deeper than " + std::to_string(kMaxSweepJsonDepth) +
                     " levels (a sweep needs 3)");
  } catch (const Json::exception&) {
    return Json(Json::value_t::discarded);
  }
}

}  // namespace

std::optional<SensitivityRequest> expand_sensitivity_design(std::string& sweep_text) {
  // Only a sweep that names a design is parsed here; parse_sweep reads every other.
  if (sweep_text.find("\"design\"") == std::string::npos && sweep_text.find("\"analysis\"") == std::string::npos) {
    return std::nullopt;
  }
  Json sweep = parse_for_design(sweep_text);
  if (!sweep.is_object() || (!sweep.contains("design") && !sweep.contains("analysis"))) return std::nullopt;
  if (!sweep.contains("design")) {
    throw SweepError(
        "analysis: an analysis needs a \"design\" ({\"kind\": \"saltelli\" or \"morris\", ...}) whose "
        "points it reads");
  }
  for (const char* other : {"grid", "points"}) {
    if (sweep.contains(other)) {
      throw SweepError(std::string("design: a sweep gives its points by one of grid, points and design; this one "
                                   "has both design and ") +
                       other);
    }
  }
  Json request = Json::object();
  request["design"] = sweep["design"];
  request["analysis"] = sweep.contains("analysis") ? sweep["analysis"] : Json(nullptr);
  request["outcomes"] = sweep.contains("outcomes") ? sweep["outcomes"] : Json(nullptr);
  const std::string request_text = request.dump(-1, ' ', false, Json::error_handler_t::replace);
  const std::string answer = run_package({"design", request_text});
  Json points;
  try {
    points = parse_json_within<Json>(answer, JsonLimits{kMaxSweepJsonDepth, true}).at("points");
  } catch (const std::exception&) {  // not JSON, beyond the limits, or without points
    throw SensitivityError("the answer of " + std::string(kModule) + " is not the design's points: '" +
                           one_line_text(answer.substr(0, 200)) + "'");
  }
  // The design's replicates are the sweep's runs per point.
  if (sweep["design"].is_object() && sweep["design"].contains("replicates")) {
    const Json& replicates = sweep["design"]["replicates"];
    if (sweep.contains("replicates") && sweep["replicates"] != replicates) {
      throw SweepError("design.replicates: the sweep's \"replicates\" says " + sweep["replicates"].dump() +
                       " and the design's " + replicates.dump() + "; give one of them");
    }
    sweep["replicates"] = replicates;
  }
  sweep.erase("design");
  sweep.erase("analysis");
  // The estimators compare points that differ in one parameter: on the same
  // seeds, the difference is the parameter's alone.
  if (!sweep.contains("common_random_numbers")) sweep["common_random_numbers"] = true;
  sweep["points"] = std::move(points);
  sweep_text = sweep.dump();
  return SensitivityRequest{request_text};
}

void write_sensitivity_request(const fs::path& dir, const SensitivityRequest& request) {
  write_file_atomically(dir / "design.json", request.json + "\n");
}

bool has_sensitivity_request(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "design.json", ec);
}

void analyse_sensitivity(const fs::path& dir) {
  std::error_code ec;
  fs::remove(dir / "sensitivity.csv", ec);
  run_package({"analyse", dir.string()});
}

std::string run_calibration(const fs::path& record, const fs::path& dir) {
  return run_package({"calibrate", record.string(), dir.string()});
}

}  // namespace hm
