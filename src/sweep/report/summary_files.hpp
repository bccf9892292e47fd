// The files a summarised sweep folder gets: write_summary_files() summarises
// DIR (folder_summary.hpp) and writes DIR/summary.csv (sweep_summary.hpp) and
// DIR/report.html (sweep_report.hpp), and for a sweep with outcomes
// DIR/outcomes.csv and DIR/outcomes_summary.csv (outcome_table.hpp), and for
// a sweep with a baseline DIR/effects.csv (effect_table.hpp) and its
// companions DIR/effects_joint.csv and DIR/effects_test.csv (effect_bands.hpp:
// the bootstrap seeded with the sweep's entropy_seed, the test over each
// scenario's months from its first differing month to the last), each
// atomically; a folder whose sweep names no baseline is left without
// effects.csv and its companions (those an earlier baseline left are removed), and for a sweep
// with facts (or when facts are asked for here) DIR/facts.csv
// (stylised_facts.hpp).
#pragma once

#include <filesystem>

#include "sweep/analysis/folder_summary.hpp"

namespace hm {

// Summarises the folder and writes summary.csv and report.html. Throws as
// summarise_folder() does, and FileError when a file cannot be written.
FolderSummary write_summary_files(const std::filesystem::path& dir, bool facts = false);

}  // namespace hm
