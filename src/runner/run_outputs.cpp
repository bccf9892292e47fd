/*
 * Supplies the functions behind the table of a run's outputs: for a row, one lists the files it
 * will write, one checks them before the run and one writes them afterwards. Callers reach them
 * through output_options() and must take only rows whose path was given, since several functions
 * dereference it untested. A check reports through UsageError, turning the FileError of the calls
 * below it into one that names the option, while the writers let FileError through. check_output()
 * serves outputs that are single files, check_not_standard_streams() the files of a folder.
 */
#include "runner/run_outputs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "observe/atomic_file.hpp"
#include "observe/network_csv_export.hpp"
#include "observe/network_export.hpp"
#include "observe/network_graphml_export.hpp"
#include "observe/run_identity.hpp"
#include "observe/series_csv.hpp"
#include "observe/state_json.hpp"

namespace hm {
namespace {

// Whether `path` (links followed) is the file open as `fd`.
bool is_open_as(const std::string& path, int fd) {
  struct stat named {
  }, open{};
  // Device and inode number together identify a file, so a link or another spelling of the path is
  // recognised. A path with no file yet makes stat fail, which counts as not being the stream.
  return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

// Refuses a file of a folder output (a link in the folder to /proc/self/fd/1,
// say) that is the file standard output or standard error goes to.
void check_not_standard_streams(const RunOptions& options, void (*files)(const RunOptions&, std::vector<OutputFile>&)) {
  std::vector<OutputFile> named;
  // The row's own files function supplies the names, so this check sees the same files as the
  // overlap check.
  files(options, named);
  for (const OutputFile& file : named) {
    if (is_open_as(file.path.string(), STDOUT_FILENO) || is_open_as(file.path.string(), STDERR_FILENO)) {
      throw UsageError(std::string(file.option) + ": cannot write '" + file.path.string() +
                       "': it is the file this program's standard output or standard error goes to");
    }
  }
}

bool series_to_file(const RunOptions& options) {
  // False both without --series and for "-", the two cases in which neither a series file nor an
  // identity file is written.
  return options.series_path && *options.series_path != kStandardOutputPath;
}

void series_files(const RunOptions& options, std::vector<OutputFile>& files) {
  if (!series_to_file(options)) return;
  files.push_back({"--series", *options.series_path});
  // The identity file counts as an output of its own: with --series out.csv, a --state
  // out.csv.run.json then shows up as the same file named twice.
  files.push_back({"--series", identity_sidecar_path(*options.series_path)});
}

void series_check(const RunOptions& options) {
  check_output(options.series_path, "--series");
  // check_output() lets an absent path and "-" pass by itself, but a sidecar name can be formed
  // only from a real file path, hence the condition.
  if (series_to_file(options)) check_output(identity_sidecar_path(*options.series_path), "--series");
}

void series_write(const OutputWork& work) {
  const MacroModel& model = work.model;
  // The text is built whole before anything is written. Rows count from 0 and months from 1, so a
  // first_row of 12 begins with month 13.
  const std::string text =
      series_csv_header(model) + series_csv_rows(model, work.first_row, model.datacollector.length());
  if (work.options.series_path == kStandardOutputPath) {
    write_standard_output(text);
  } else {
    write_file_atomically(*work.options.series_path, text);
    // Written second, so that a series whose writing throws leaves no new identity file beside it.
    write_identity_sidecar(*work.options.series_path, run_identity(model));
  }
}

void state_files(const RunOptions& options, std::vector<OutputFile>& files) {
  files.push_back({"--state", *options.state_path});
}
void state_check(const RunOptions& options) { check_output(options.state_path, "--state"); }
void state_write(const OutputWork& work) { write_state_file(work.model, *work.options.state_path); }

void export_files(const RunOptions& options, std::vector<OutputFile>& files) {
  files.push_back({"--export", *options.export_path});
}
void export_check(const RunOptions& options) {
  check_output(options.export_path, "--export");
  // The catch is for the size check; check_output() above already throws a UsageError with the
  // option's name.
  try {
    // A resumed run's size is known only once its state is read; the runner checks it then.
    if (!options.resume_path) {
      check_workbook_request(*options.export_path, options.params.init_households, options.params.num_typeA);
    }
  } catch (const FileError& error) {
    throw UsageError(std::string("--export: ") + error.what());
  }
}
void export_write(const OutputWork& work) { export_data(work.model, *work.options.export_path); }

void export_csv_files(const RunOptions& options, std::vector<OutputFile>& files) {
  const std::filesystem::path folder = *options.export_csv_dir;
  // These names have to be the ones export_network_csv() writes, because the overlap and stream
  // checks know the folder's files only from this list.
  for (const TableLayout* table : {&kSupplierTable, &kEmploymentTable, &kLiquidityTable}) {
    files.push_back({"--export-csv", folder / csv_file_name(*table)});
  }
  files.push_back({"--export-csv", folder / kRunFileName});
}
void export_csv_check(const RunOptions& options) {
  try {
    // The same FolderMissing::make is passed by export_csv_write(), so check and writer treat a
    // missing folder alike.
    check_csv_folder(*options.export_csv_dir, FolderMissing::make);
  } catch (const FileError& error) {
    throw UsageError(std::string("--export-csv: ") + error.what());
  }
  check_not_standard_streams(options, export_csv_files);
}
void export_csv_write(const OutputWork& work) {
  export_network_csv(work.model, *work.options.export_csv_dir, FolderMissing::make);
}

void graphml_files(const RunOptions& options, std::vector<OutputFile>& files) {
  files.push_back({"--export-graphml", *options.export_graphml_path});
}
void graphml_check(const RunOptions& options) { check_output(options.export_graphml_path, "--export-graphml"); }
void graphml_write(const OutputWork& work) { export_network_graphml(work.model, *work.options.export_graphml_path); }

void panel_files(const RunOptions& options, std::vector<OutputFile>& files) {
  const std::filesystem::path folder = *options.panel_dir;
  // The names depend on the parsed request (--panel-gzip turns households.csv into
  // households.csv.gz), so options.panel has to be complete before this list is asked for.
  for (const std::string& name : panel_file_names(options.panel)) files.push_back({"--panel", folder / name});
}
void panel_check(const RunOptions& options) {
  try {
    check_output_folder(*options.panel_dir, panel_file_names(options.panel), FolderMissing::make);
  } catch (const FileError& error) {
    throw UsageError(std::string("--panel: ") + error.what());
  }
  check_not_standard_streams(options, panel_files);
}
void panel_write(const OutputWork& work) {
  // The rows were recorded while the model ran, so only the commit is left; without a recorded
  // panel nothing is done.
  if (work.panel != nullptr) work.panel->commit(work.model);
}

// A row fills OutputOption's members by position. Its usage text also covers the options that only
// modify it, such as --checkpoint-every under --state, which name no file and so have no row.
constexpr OutputOption kOutputs[] = {
    {"--series",
     "  --series FILE.csv     the indicator series (identity in FILE.csv.run.json);\n"
     "                        - writes it to standard output, without the price-change lines;\n"
     "                        after --resume it holds the months this run adds\n"
     "  --series-from-start   the series from month 1: after --resume, the saved months first\n",
     &RunOptions::series_path, series_files, series_check, series_write},
    {"--state",
     "  --state FILE.json     the whole model and its random streams after the last month:\n"
     "                        a checkpoint that --resume continues exactly\n"
     "  --checkpoint-every N  also write --state every N months\n",
     &RunOptions::state_path, state_files, state_check, state_write},
    {"--export", "  --export FILE.xlsx    the two networks and household money as a workbook\n",
     &RunOptions::export_path, export_files, export_check, export_write},
    {"--export-csv", "  --export-csv DIR      the same as CSV files in DIR (made if missing)\n",
     &RunOptions::export_csv_dir, export_csv_files, export_csv_check, export_csv_write},
    {"--export-graphml", "  --export-graphml FILE the same as one GraphML graph\n", &RunOptions::export_graphml_path,
     graphml_files, graphml_check, graphml_write},
    {"--panel",
     "  --panel DIR           an agent panel in DIR (made if missing): households.csv and\n"
     "                        firms.csv, one row per agent (run, month, id, fields) every\n"
     "                        --panel-every months, and the run's identity in run.json;\n"
     "                        after --resume it holds the months this run adds\n"
     "  --panel-every N       months between the panel's rows (default 1: every month)\n"
     "  --panel-fields A,B    only these fields (default: every field but the link lists;\n"
     "                        a name goes to each agent that has it, w and m to both)\n"
     "  --panel-gzip          compress the panel's tables (households.csv.gz, firms.csv.gz)\n",
     &RunOptions::panel_dir, panel_files, panel_check, panel_write},
};

}  // namespace

std::span<const OutputOption> output_options() { return kOutputs; }

void check_output(const std::optional<std::string>& path, const char* option) {
  if (!path) return;
  // Compared as text, because the option arrives as a plain pointer and equal literals need not
  // share an address.
  const bool series = std::string_view(option) == "--series";
  // Only --series gives "-" this meaning; under another option it is checked like any file name.
  if (series && *path == kStandardOutputPath) return;
  // /dev/stdout and the like: a pipe, a terminal, or the file standard output was sent to.
  const std::string hint = series ? "; give - to write the series to standard output" : "";
  try {
    check_writable(*path);
  } catch (const FileError& error) {
    struct stat info {};
    // The hint suits someone who named a pipe or a device such as /dev/stdout. A folder, a regular
    // file or a path that stat cannot find gets the plain error.
    const bool special = ::stat(path->c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
    throw UsageError(std::string(option) + ": " + error.what() + (special ? hint : ""));
  }
  // A regular file passes check_writable(), so a run started with --state out.txt > out.txt gets
  // this far and is refused here.
  if (is_open_as(*path, STDOUT_FILENO) || is_open_as(*path, STDERR_FILENO)) {
    throw UsageError(std::string(option) + ": cannot write '" + *path +
                     "': it is the file this program's standard output or standard error goes to" + hint);
  }
}

void write_standard_output(const std::string& text) {
  // fwrite may only fill the stream's buffer, so an error such as a full disk can first appear at
  // the flush; both results are needed to know the text went out.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    throw FileError(std::string("cannot write the series to standard output: ") + std::strerror(errno));
  }
}

}  // namespace hm
