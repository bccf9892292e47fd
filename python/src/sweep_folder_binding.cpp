// household_model.sweep(..., out=DIR) writes its folder with the same code
// as household-sweep: _core.SweepFolder is the program's SweepFolder (lock,
// sweep.json, recovery of an interrupted session, ordering of a finished
// folder) and its rows are made by the program's row writers from each run's
// plan and series, so both write the same bytes. _core.sweep_run_outcome is
// the task a worker runs: one run, its failure caught here and worded as the
// program words it.
#include <pybind11/stl.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "py_model.hpp"
#include "sweep/design/run_plan.hpp"
#include "sweep/design/sweep_file.hpp"
#include "sweep/run/sweep_run.hpp"
#include "sweep/run/sweep_runner.hpp"
#include "sweep/store/sweep_folder.hpp"
#include "sweep/store/sweep_rows.hpp"

#ifndef HM_VERSION
// Used when the build does not define HM_VERSION; the text is handed to each SweepFolder that is
// opened.
#define HM_VERSION "unknown"
#endif

namespace hm::python {
namespace {

// An open session on a sweep's folder. The sweep outlives the folder, which
// keeps a reference to it.
class FolderSession {
 public:
  // Parses a Sweep of its own instead of using parsed_sweep's cached one, because the folder
  // refers to it for the whole session. Holding it by unique_ptr keeps it at one address. A bad
  // description throws before the folder is touched.
  FolderSession(const std::string& dir, const std::string& text, int jobs, bool retry_failed)
      : sweep_(std::make_unique<Sweep>(parse_sweep(text))) {
    py::gil_scoped_release release;
    folder_ = std::make_unique<SweepFolder>(dir, *sweep_, HM_VERSION, jobs, retry_failed);
  }

  // This and the other queries that go through open() raise once the session is closed.
  std::vector<std::int64_t> missing_runs() const { return open().missing_runs(); }
  std::int64_t runs_done() const { return open().runs_done(); }
  std::int64_t runs_done_before() const { return open().runs_done_before(); }
  std::int64_t runs_failed() const { return open().runs_failed(); }
  std::int64_t runs_failed_unrecorded() const { return open().runs_failed_unrecorded(); }
  // Reads the sweep and not the folder, so it still answers after close().
  std::int64_t total_runs() const { return sweep_->total_runs(); }
  bool complete() const { return open().complete(); }
  bool old_layout() const { return open().runs_layout() == RunsLayout::without_status; }

  // The caller gives only the number, the series and the time; the plan is worked out again from
  // the number. The shape is checked in full before anything is written, so a refused call adds no
  // rows. A sweep that keeps 3 columns over 120 steps needs exactly 3 lists of 120 values, in the
  // order of columns().
  void append_run(std::int64_t run, std::vector<std::vector<double>> series, double wall_seconds) {
    const PlannedRun planned = planned_run(*sweep_, run);
    if (series.size() != sweep_->columns().size()) {
      throw py::value_error("run " + std::to_string(run) + ": " + std::to_string(series.size()) +
                            " series given, the sweep keeps " + std::to_string(sweep_->columns().size()));
    }
    for (const auto& values : series) {
      if (static_cast<std::int64_t>(values.size()) != sweep_->steps) {
        throw py::value_error("run " + std::to_string(run) + ": a series of " + std::to_string(values.size()) +
                              " values, the sweep makes " + std::to_string(sweep_->steps) + " months");
      }
    }
    // Moves the series out of the argument, so the checks that read it have to stay above this
    // line.
    RunResult result{std::move(series), wall_seconds};
    SweepFolder& folder = open();
    py::gil_scoped_release release;
    // Both row texts are built from the plan and the result without touching Python objects, which
    // is why the GIL can stay released. The runs.csv row depends on the folder's layout, as an
    // older file has no status column.
    folder.append_run(run, series_table_rows(*sweep_, planned, result),
                      runs_table_row(planned, result, folder.runs_layout()));
  }

  // Writes no series rows, only the row that tells of the failure. The folder's answer is passed
  // on, so a caller has to look at the result: False means the failure was not recorded.
  bool append_failed_run(std::int64_t run, double wall_seconds, const std::string& message) {
    const PlannedRun planned = planned_run(*sweep_, run);
    SweepFolder& folder = open();
    py::gil_scoped_release release;
    return folder.append_failed_run(run, failed_run_row(planned, wall_seconds, message, folder.runs_layout()));
  }

  // Records the session in sweep.json (ordering both tables when every run is
  // done) and releases the folder; later calls do nothing.
  void close() {
    if (!folder_) return;
    // Emptying folder_ first marks the session as closed even if close_session throws, so a second
    // close() returns at once. The local owner is declared before the GIL release and therefore
    // destroyed after it, with the GIL held again.
    std::unique_ptr<SweepFolder> folder = std::move(folder_);
    py::gil_scoped_release release;
    folder->close_session();
  }

 private:
  // The single gate to the folder: every method that needs it comes through here, so use after
  // close() gives a clear error instead of a null dereference. It can be const and still return a
  // mutable folder because a unique_ptr does not pass its constness on.
  SweepFolder& open() const {
    if (!folder_) throw std::runtime_error("the sweep folder's session is closed");
    return *folder_;
  }

  // Must stay declared before folder_: members are destroyed in reverse order, so the folder goes
  // while the sweep it refers to still exists.
  std::unique_ptr<Sweep> sweep_;
  // Null once close() has run, which is the only record of the closed state.
  std::unique_ptr<SweepFolder> folder_;
};

}  // namespace

void bind_sweep_folder(py::module_& m) {
  py::class_<FolderSession> folder(m, "SweepFolder",
                                   "A session on a sweep's output folder, as household-sweep keeps it (see\n"
                                   "household_model.sweep(out=...)). Opening takes the folder's lock, checks or\n"
                                   "writes sweep.json and drops the rows of runs an interrupted session left\n"
                                   "unfinished; close() records the session and, once every run is done, orders\n"
                                   "the tables by run.");
  // Dropping the Python object is not the same as calling close(): FolderSession has no destructor
  // that calls close_session.
  folder
      .def(py::init<const std::string&, const std::string&, int, bool>(), py::arg("dir"), py::arg("text"),
           py::arg("jobs"), py::arg("retry_failed") = false)
      .def(
          "missing_runs", [](Initialised<FolderSession> s) { return s->missing_runs(); },
          "Runs not yet done, in increasing order.")
      .def_property_readonly("runs_done", [](Initialised<FolderSession> s) { return s->runs_done(); })
      .def_property_readonly("runs_done_before", [](Initialised<FolderSession> s) { return s->runs_done_before(); })
      .def_property_readonly("runs_failed", [](Initialised<FolderSession> s) { return s->runs_failed(); })
      .def_property_readonly("runs_failed_unrecorded",
                             [](Initialised<FolderSession> s) { return s->runs_failed_unrecorded(); })
      .def_property_readonly("total_runs", [](Initialised<FolderSession> s) { return s->total_runs(); })
      .def_property_readonly("complete", [](Initialised<FolderSession> s) { return s->complete(); })
      .def_property_readonly(
          "old_layout", [](Initialised<FolderSession> s) { return s->old_layout(); },
          "True for a runs.csv made before runs could fail (no status column).")
      .def(
          "append_run",
          [](Initialised<FolderSession> s, std::int64_t run, std::vector<std::vector<double>> series,
             double wall_seconds) { s->append_run(run, std::move(series), wall_seconds); },
          py::arg("run"), py::arg("series"), py::arg("wall_seconds"),
          "Appends a finished run: its series rows, then its runs.csv row.")
      .def(
          "append_failed_run",
          [](Initialised<FolderSession> s, std::int64_t run, double wall_seconds, const std::string& message) {
            return s->append_failed_run(run, wall_seconds, message);
          },
          py::arg("run"), py::arg("wall_seconds"), py::arg("message"),
          "Appends the runs.csv row of a failed run; False when the folder's old layout cannot keep it.")
      .def("close", [](Initialised<FolderSession> s) { s->close(); });
  refuse_pickling(folder, "a session holds the folder's lock; open a new one where it is needed");

  m.def(
      "sweep_run_outcome",
      [](const std::string& text, std::int64_t run, const std::optional<std::string>& folder) {
        const auto sweep = parsed_sweep(text);
        // Outside the try block, so a run number out of range raises ValueError and is not
        // reported as a failed run. It is not const because the panel fields may be filled in
        // below.
        PlannedRun planned = planned_run(*sweep, run);
        // A sweep with panels writes run R's into its folder's panels/run-R/, as household-sweep does.
        if (sweep->panel && folder) {
          // Reached only when the sweep has a panel and a folder was given; with folder=None the
          // run is still made, without these two fields being set here.
          planned.panel = *sweep->panel;
          planned.panel_dir = panel_folder(*folder, planned.run);
        }
        // Set only if execute_run returns, so an empty result afterwards means that the run threw.
        // In that case message and seconds are filled instead.
        std::optional<RunResult> result;
        std::string message;
        double seconds = 0.0;
        {
          py::gil_scoped_release release;
          // Taken before the try block so that the handler can still read it: a failed run has no
          // RunResult to carry its time.
          const auto start = std::chrono::steady_clock::now();
          try {
            result = execute_run(planned, sweep->steps, sweep->columns());
          } catch (...) {
            // Every exception becomes text here, so one failed run comes back as an ordinary value
            // whose time and message fit append_failed_run.
            message = run_failure_message(std::current_exception());
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          }
        }
        // The third item tells the cases apart: None for a finished run, the message for a failed
        // one.
        if (result) return py::make_tuple(result->series, result->wall_seconds, py::none());
        return py::make_tuple(py::none(), seconds, message);
      },
      py::arg("text"), py::arg("run"), py::arg("folder") = py::none(),
      "Makes run `run` of the sweep (GIL released) as household-sweep does and returns\n"
      "(series, wall_seconds, None), or (None, wall_seconds, message) when the run failed,\n"
      "the message worded as household-sweep words it. With the sweep folder `folder`, a\n"
      "sweep with panels writes the run's agent panel into folder/panels/run-R/.");
}

}  // namespace hm::python
