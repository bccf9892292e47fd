// The summary of a sweep folder as it stands, finished or not: the sweep and
// its record from DIR/sweep.json, the runs that went well from DIR/runs.csv
// (status "ok"; every row of the layout without status) and their rows of
// DIR/series.csv. Rows of runs without such a row (failed, or in flight when
// a session ended) are left out, and so is a last line cut short. Reading
// takes no lock: a run's series rows are on disk before its runs.csv row, so
// a folder a session is working on gives the runs done so far.
// The tables must belong to the record: every runs.csv row and every series
// row of a run that went well must carry the replicate and the parameters
// sweep.json gives that run, and such a run must have all its months in
// series.csv; otherwise the folder is refused, naming the file, line, run and
// column, rather than summarised under the wrong labels or from a cut table.
// A folder whose record commits an extension not yet finished is refused too.
// write_summary_files() (summary_files.hpp) writes a summary's tables and
// report into the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "sweep/analysis/effect_bands.hpp"
#include "sweep/analysis/effect_table.hpp"
#include "sweep/analysis/outcome_table.hpp"
#include "sweep/analysis/stylised_facts.hpp"
#include "sweep/analysis/sweep_summary.hpp"
#include "sweep/design/sweep_file.hpp"

namespace hm {

struct FolderSummary {
  std::filesystem::path dir;
  Sweep sweep;
  std::string version;   // of the program that last worked on the folder
  std::string started;   // when the sweep was first started
  std::string finished;  // when every run was done; empty until then
  std::int64_t runs_ok = 0;
  std::int64_t runs_failed = 0;
  SummaryTable table;
  // outcomes.csv and outcomes_summary.csv (outcome_table.hpp), for a sweep that asks for outcomes.
  std::optional<OutcomeTables> outcomes;
  // effects.csv (effect_table.hpp), for a sweep with a baseline.
  std::optional<EffectTable> effects;
  // facts.csv (stylised_facts.hpp), for a sweep with facts or when asked for.
  std::optional<FactsTable> facts;
  // effects_joint.csv and effects_test.csv (effect_bands.hpp), beside effects.
  std::optional<EffectBands> bands;
  std::vector<EffectTest> tests;
};

// Throws SweepFolderError for a folder without a readable sweep record or
// tables, SummaryError naming the file and line of a row that cannot be read
// or disagrees with sweep.json, or the run whose months are missing.
// With `facts` true, a sweep without "facts" gets the stylised facts too,
// with the default burn-in, half the run (household-sweep --summarise DIR --facts).
FolderSummary summarise_folder(const std::filesystem::path& dir, bool facts = false);

}  // namespace hm
