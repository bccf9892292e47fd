/*
 * Summarises a sweep folder once and writes the result into that folder as CSV tables and an HTML
 * page. The optional parts of the summary decide which tables are written, and the page is made
 * from the same summary, so the two agree.
 */
#include "sweep/report/summary_files.hpp"

#include <string_view>
#include <system_error>

#include "observe/atomic_file.hpp"
#include "sweep/report/sweep_report.hpp"

namespace hm {

namespace fs = std::filesystem;

FolderSummary write_summary_files(const fs::path& dir, bool facts) {
  FolderSummary summary = summarise_folder(dir, facts);
  AtomicFile csv(dir / "summary.csv");
  write_summary_csv(summary.table, [&csv](std::string_view piece) { csv.write(piece); });
  csv.commit();
  if (summary.outcomes) {
    write_file_atomically(dir / "outcomes.csv", summary.outcomes->runs);
    write_file_atomically(dir / "outcomes_summary.csv", summary.outcomes->summary);
  }
  if (summary.effects) {
    AtomicFile effects(dir / "effects.csv");
    write_effects_csv(*summary.effects, [&effects](std::string_view piece) { effects.write(piece); });
    effects.commit();
    AtomicFile joint(dir / "effects_joint.csv");
    // Reads summary.bands without testing it: whoever sets summary.effects must set the bands too.
    write_effects_joint_csv(*summary.bands, [&joint](std::string_view piece) { joint.write(piece); });
    joint.commit();
    write_file_atomically(dir / "effects_test.csv", effects_test_csv(summary.bands->shape, summary.bands->scenarios,
                                                                     summary.tests, summary.bands->draws));
  } else {
    // Differences against a baseline the folder's sweep no longer names.
    std::error_code ec;
    // With `ec` a failed removal does not throw and the report is still written; a name that is
    // not there is no error.
    for (const char* name : {"effects.csv", "effects_joint.csv", "effects_test.csv"}) fs::remove(dir / name, ec);
  }
  if (summary.facts) write_file_atomically(dir / "facts.csv", facts_csv(*summary.facts));
  write_file_atomically(dir / "report.html", sweep_report_html(summary));
  return summary;
}

}  // namespace hm
