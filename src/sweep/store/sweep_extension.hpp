// Growing a sweep folder: a sweep extends the one a folder holds when it has
// every design point of it and at least as many replicates, and nothing else
// differs (steps, base, series, entropy seed, common random numbers, the kind
// of design and the grid's parameters). Grid values and points may be added
// anywhere, but those there must stay in their order. Seeds depend on the
// design point and the replicate only (run_seeds.hpp), so every run of the
// folder is still a run of the extended sweep, under a new run number.
//
// The folder's tables are renumbered through a journal, so that a crash at any
// moment leaves either the old folder or the extended one:
//   1. write_extended_tables() writes DIR/series.csv.extended and
//      DIR/runs.csv.extended (each complete, or absent);
//   2. the caller records the extended sweep in sweep.json with
//      "extending": true (the commit);
//   3. finish_extension() renames both files over the tables;
//   4. the caller rewrites sweep.json without "extending".
// When a folder is opened, finish_extension() completes a committed
// extension and drop_unfinished_extension() removes the files of one that
// was never committed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sweep/design/sweep_file.hpp"
#include "sweep/store/sweep_rows.hpp"

namespace hm {

// Empty when `here` is `there` or extends it; otherwise the first field that
// differs in a way an extension cannot, with both values as sweep_difference()
// names them ("steps (12 there, 13 here)").
std::string extension_difference(const Sweep& there, const Sweep& here);

// The run number in `here` of each run of `there`: the same design point and replicate.
// REQUIRES: extension_difference(there, here) is empty.
class RunRenumbering {
 public:
  RunRenumbering(const Sweep& there, const Sweep& here);
  // REQUIRES: 1 <= run <= there.total_runs().
  std::int64_t operator()(std::int64_t run) const;

 private:
  std::int64_t replicates_there_;
  std::int64_t replicates_here_;
  std::vector<std::int64_t> point_;  // design point of `there` -> design point of `here`
};

// Writes the folder's tables, which hold only done runs of `there` (in the
// layout given for runs.csv), renumbered and with the design columns of
// `here`, to DIR/series.csv.extended and DIR/runs.csv.extended. Throws
// SweepFolderError or FileError.
void write_extended_tables(const std::filesystem::path& dir, const Sweep& there, const Sweep& here, RunsLayout layout);
// Gives DIR/series.csv the interventions design column when it was written
// before a sweep's own interventions were one (its header is
// series_header_without_interventions(sweep)): each complete row gains its
// run's own interventions, a last line cut short is dropped, and the file is
// replaced whole. Returns whether it did. Throws SweepFolderError for a row
// that names no run of the sweep, FileError when the file cannot be written.
bool add_interventions_column(const std::filesystem::path& dir, const Sweep& sweep);
// Renames whichever .extended files are there over the tables. Throws FileError.
void finish_extension(const std::filesystem::path& dir);
// Removes the .extended files. Throws FileError.
void drop_unfinished_extension(const std::filesystem::path& dir);

}  // namespace hm
