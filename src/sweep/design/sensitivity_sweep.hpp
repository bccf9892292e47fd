// Sensitivity sweeps: a sweep file may give its points as a sensitivity
// design, "design": {"kind": "saltelli" | "morris", "ranges": {...}, "n": N,
// "seed": S} with "analysis": {"outcome": ...}, instead of a grid or points;
// the design's "replicates", when given, is the sweep's runs per point.
// The designs and the statistics are the Python package's
// (household_model.sensitivity), run as a child process, so that the program
// makes exactly the points of household_model.saltelli_design() and
// morris_design() and the indices of sobol_indices() and morris_indices(),
// computed once, in one place.
//
// The program runs HM_PYTHON (default: the Python the build found, compiled
// in as kDefaultPython) with "-m household_model.sensitivity"; the package is
// found on PYTHONPATH, to which the build's own python folder (compiled in)
// is added when it exists. Before any run, expand_sensitivity_design()
// replaces the design by the explicit "points" it gives (so the folder's
// sweep.json, seeds and tables are those of an ordinary points sweep), and
// the request (design, analysis, outcomes) is kept in DIR/design.json; once
// every run is done, analyse_sensitivity() has the package write
// DIR/sensitivity.csv from DIR/outcomes.csv.
// Calibrations (household-sweep --calibrate RECORD --out DIR) run through the
// same child: "calibrate RECORD DIR" (household_model.calibrate(record=...)).
// Invariants: a request that Python refuses or a Python that cannot be run
// is reported before anything is written; design.json and sensitivity.csv
// are each written whole or not at all.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "toolkit/error.hpp"

namespace hm {

// Python, SciPy or the package cannot be run: the user must fix the setup (status 2).
class SensitivityError : public Error {
 public:
  explicit SensitivityError(const std::string& message) : Error(ErrorKind::state, message) {}
};

// The design request of a sweep file, as JSON text: {"design", "analysis", "outcomes"}.
struct SensitivityRequest {
  std::string json;
};

// When `sweep_text` is a JSON object with "design" (or "analysis"), replaces
// both by the design's "points" and returns the request; otherwise leaves the
// text alone and returns nothing (a text that is not JSON is left for
// parse_sweep to refuse). Throws SweepError naming the field at fault, and
// SensitivityError when Python or the package cannot be run.
std::optional<SensitivityRequest> expand_sensitivity_design(std::string& sweep_text);

// Writes DIR/design.json. Throws FileError.
void write_sensitivity_request(const std::filesystem::path& dir, const SensitivityRequest& request);

// Whether DIR holds a sensitivity sweep (DIR/design.json).
bool has_sensitivity_request(const std::filesystem::path& dir);

// Writes DIR/sensitivity.csv from DIR/design.json and DIR/outcomes.csv (any
// older one is removed first). Throws SweepError for a request or table the
// statistics refuse, SensitivityError when Python cannot be run.
void analyse_sensitivity(const std::filesystem::path& dir);

// Runs the calibration that `record` (a calibration.json) describes into DIR
// (DIR/calibration.json, DIR/estimate.json and the evaluations' folders);
// returns the package's summary, one line per finding. Throws SweepError for
// a record the package refuses, SensitivityError when Python cannot be run.
std::string run_calibration(const std::filesystem::path& record, const std::filesystem::path& dir);

}  // namespace hm
