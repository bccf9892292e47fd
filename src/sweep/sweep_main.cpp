/*
 * Carries household-sweep from its arguments to its exit status. The arguments choose one mode:
 * print help or version, summarise a folder, run a calibration, or run a sweep. A sweep's file is
 * read, expanded and parsed, its runs are made while SIGINT and SIGTERM set a flag that the runner
 * polls, and a complete folder is then summarised. Results of the work go to files and messages to
 * standard error; standard output carries just help and version. Errors travel as exceptions to
 * household_sweep_main(), which turns them into one line and a status.
 */
#include "sweep/sweep_main.hpp"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <vector>

#include "observe/atomic_file.hpp"
#include "sweep/analysis/folder_summary.hpp"
#include "sweep/design/sensitivity_sweep.hpp"
#include "sweep/design/sweep_file.hpp"
#include "sweep/report/summary_files.hpp"
#include "sweep/report/sweep_report.hpp"
#include "sweep/run/sweep_runner.hpp"
#include "sweep/store/sweep_folder.hpp"
#include "toolkit/command_line.hpp"
#include "toolkit/error.hpp"
#include "toolkit/one_line_text.hpp"
#include "toolkit/regular_file.hpp"
#include "toolkit/shell_words.hpp"
#include "toolkit/whole_number.hpp"

namespace hm {
namespace {

struct SweepArgs {
  std::string sweep_path;
  std::string out_dir;
  // 0 stands for an option that was not given; positive_number() cannot return it, so the two
  // cases stay apart.
  int jobs = 0;
  std::optional<std::int64_t> max_runs;
  bool quiet = false;
  bool retry_failed = false;
  bool facts = false;  // --facts: the stylised facts even when the sweep asks for none
  bool help = false;
  bool version = false;
  std::string summarise_dir;     // --summarise DIR: only summarise that folder
  std::string calibrate_record;  // --calibrate RECORD: run that calibration into out_dir
};

// Set by SIGINT or SIGTERM while a sweep runs; the runner polls it.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> interrupted{false};
// Kept beside the flag for the exit status, 128 plus this number. It has this type because a
// signal handler may write to a volatile sig_atomic_t.
volatile std::sig_atomic_t interrupt_signal = 0;

// The number is stored before the flag, so code that sees the flag set finds the number in place.
// A second signal overwrites the number, and the exit status then follows the later one.
void note_interrupt(int signal) {
  interrupt_signal = signal;
  interrupted.store(true);
}

// Turns SIGINT and SIGTERM into an orderly stop for the duration of a sweep;
// the default handling comes back afterwards.
class InterruptSignals {
 public:
  // Both variables are cleared before the handlers go in; the other way round, a signal arriving
  // between the two steps would be wiped out and lost.
  InterruptSignals() {
    interrupted.store(false);
    interrupt_signal = 0;
    // The braces zero the whole structure, sa_flags included. Without SA_RESTART, a blocking
    // system call that a signal cuts short can return with EINTR instead of being resumed.
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_int_);
    ::sigaction(SIGTERM, &action, &previous_term_);
  }
  // Leaves interrupted and interrupt_signal as they are, because sweep_main() still needs the
  // signal's number once this object is gone.
  ~InterruptSignals() {
    ::sigaction(SIGINT, &previous_int_, nullptr);
    ::sigaction(SIGTERM, &previous_term_, nullptr);
  }
  // A copy would put the previous handlers back when it is destroyed, perhaps while the sweep is
  // still running.
  InterruptSignals(const InterruptSignals&) = delete;
  InterruptSignals& operator=(const InterruptSignals&) = delete;

 private:
  struct sigaction previous_int_ {};
  struct sigaction previous_term_ {};
};

// A mistake on the command line or in the choice of sweep file. Its usage kind is what
// exit_status() receives when household_sweep_main() catches it as an Error.
class ArgError : public Error {
 public:
  explicit ArgError(const std::string& message) : Error(ErrorKind::usage, message) {}
};

// Both ends of the range are allowed: with most at 4096, "1" and "4096" pass, while "0", "4097"
// and a text that is not a whole number are refused with the option's name and the text as given.
std::int64_t positive_number(const std::string& option, const std::string& text, std::int64_t most) {
  const std::optional<std::int64_t> value = read_whole(text);
  if (!value || *value < 1 || *value > most) {
    throw ArgError(option + " must be a whole number from 1 to " + std::to_string(most) + ", got '" + text + "'");
  }
  return *value;
}

// Every option household-sweep reads; the usage text's synopsis is made from it.
constexpr OptionSpec kSweepOptions[] = {
    {.name = "--out", .takes_value = true, .value_name = "DIR", .shown = Shown::required},
    {.name = "--jobs", .takes_value = true, .value_name = "N"},
    {.name = "--max-runs", .takes_value = true, .value_name = "N"},
    {.name = "--retry-failed"},
    {.name = "--facts"},
    {.name = "--quiet"},
    {.name = "--summarise", .takes_value = true, .value_name = "DIR", .shown = Shown::elsewhere},
    {.name = "--calibrate", .takes_value = true, .value_name = "calibration.json", .shown = Shown::elsewhere},
    {.name = "--help", .shown = Shown::alone},
    {.name = "--version", .shown = Shown::alone},
    {.name = "-h", .shown = Shown::hidden},
};

// Works in two stages: the loop copies the options and checks each value alone, then the checks
// below it look at how they combine. What a mode needs therefore does not depend on the order of
// the arguments.
SweepArgs parse_args(std::span<const std::string> args) {
  SweepArgs parsed;
  CommandLine line;
  try {
    line = read_command_line(args, kSweepOptions);
  } catch (const CommandLineError& error) {
    throw ArgError(error.what());
  }
  for (const GivenOption& given : line.options) {
    const std::string_view arg = given.name;
    auto value = [&](const char*) -> const std::string& { return given.value; };
    // The chain has to name each option in kSweepOptions: one that is in the table but has no
    // branch here would be accepted and then do nothing.
    if (arg == "--out") {
      parsed.out_dir = value("--out");
      if (parsed.out_dir.empty()) throw ArgError("--out needs a folder, got ''");
    } else if (arg == "--jobs") {
      // The limit of 4096 is also what makes the narrowing to int lossless.
      parsed.jobs = static_cast<int>(positive_number("--jobs", value("--jobs"), 4096));
    } else if (arg == "--max-runs") {
      // No limit of its own beyond what an int64 can hold, so it is the value being at least 1
      // that matters here.
      parsed.max_runs = positive_number("--max-runs", value("--max-runs"), INT64_MAX);
    } else if (arg == "--quiet") {
      parsed.quiet = true;
    } else if (arg == "--retry-failed") {
      parsed.retry_failed = true;
    } else if (arg == "--facts") {
      parsed.facts = true;
    } else if (arg == "--summarise") {
      parsed.summarise_dir = value("--summarise");
      if (parsed.summarise_dir.empty()) throw ArgError("--summarise needs a folder, got ''");
    } else if (arg == "--calibrate") {
      parsed.calibrate_record = value("--calibrate");
      if (parsed.calibrate_record.empty()) throw ArgError("--calibrate needs a calibration record, got ''");
    } else if (arg == "--help" || arg == "-h") {
      parsed.help = true;
    } else if (arg == "--version") {
      parsed.version = true;
    }
  }
  for (const std::string& operand : line.operands) {
    if (!parsed.sweep_path.empty()) {
      throw ArgError("one sweep file only; got '" + parsed.sweep_path + "' and '" + operand + "'");
    }
    parsed.sweep_path = operand;
  }
  // Returns before the checks on required arguments, so --help works with no sweep file or --out.
  // A bad value elsewhere on the line, such as --jobs 0, has already been refused by the loop.
  if (parsed.help || parsed.version) return parsed;
  if (!parsed.summarise_dir.empty()) {
    if (!parsed.sweep_path.empty() || !parsed.out_dir.empty()) {
      throw ArgError("--summarise DIR reads the sweep from DIR/sweep.json; give no sweep file or --out with it");
    }
    return parsed;
  }
  // Unlike --summarise, this mode needs --out, since the record says what to run but the folder
  // for the results is named on the command line.
  if (!parsed.calibrate_record.empty()) {
    if (!parsed.sweep_path.empty()) {
      throw ArgError("--calibrate RECORD runs the calibration the record describes; give no sweep file with it");
    }
    if (parsed.out_dir.empty()) throw ArgError("--calibrate RECORD needs --out DIR");
    return parsed;
  }
  if (parsed.sweep_path.empty()) throw ArgError("name the sweep file (SWEEP.json)");
  if (parsed.out_dir.empty()) throw ArgError("--out DIR is required");
  // The folder's record is DIR/sweep.json: it must not replace the sweep file itself.
  std::error_code ec;
  // weakly_canonical() resolves links and ".." in the part of a path that exists and accepts the
  // rest, so the folder need not be there yet. With --out out, the sweep files out/sweep.json and
  // ./out/sweep.json both compare equal to the record. If either path cannot be resolved, the two
  // are taken as different.
  const auto record = std::filesystem::weakly_canonical(std::filesystem::path(parsed.out_dir) / "sweep.json", ec);
  if (!ec && record == std::filesystem::weakly_canonical(parsed.sweep_path, ec) && !ec) {
    throw ArgError("the sweep file '" + parsed.sweep_path + "' is where the output folder keeps its record (" +
                   record.string() + "); give another --out folder or rename the sweep file");
  }
  return parsed;
}

// The caller's size is a phrase with its verb, "is 20000000 bytes" for one. The "16 MiB" is plain
// text here and in sweep_usage(), so both need changing along with kMaxSweepFileBytes.
std::string too_large(const std::string& path, const std::string& size) {
  return "the sweep file '" + path + "' " + size + "; a sweep file may hold at most " +
         std::to_string(kMaxSweepFileBytes) + " bytes (16 MiB)";
}

// The file's text: a regular file only (a pipe, a device or a folder is
// refused before anything is read), refused by its size before it is parsed.
std::string read_sweep_file(const std::string& path) {
  // Checked before the file is opened: opening a named pipe waits for a writer.
  if (auto problem = not_regular_file(path)) throw ArgError("the sweep file " + *problem);
  // A quick refusal before anything is read. An error from file_size() is passed over, because the
  // loop below counts the bytes for itself.
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > static_cast<std::uintmax_t>(kMaxSweepFileBytes)) {
    throw ArgError(too_large(path, "is " + std::to_string(size) + " bytes"));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ArgError("cannot read the sweep file '" + path + "': " + std::strerror(errno));
  std::string text;
  std::vector<char> buffer(1 << 16);
  // The last block is usually short, which makes read() fail although it delivered bytes; gcount()
  // lets that block through. A file of 70000 bytes comes as 65536, then 4464, and the next attempt
  // yields 0 and ends the loop.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    // Tested before the append, so text does not grow past the limit even when the file grows
    // after its size was taken.
    if (text.size() + got > static_cast<std::size_t>(kMaxSweepFileBytes)) {
      throw ArgError(too_large(path, "holds more than " + std::to_string(kMaxSweepFileBytes) + " bytes"));
    }
    text.append(buffer.data(), got);
  }
  // Reaching the end of the file also leaves the stream failed; bad() picks out a real read error,
  // so that half a file is not handed to the parser.
  if (in.bad()) throw ArgError("cannot read the sweep file '" + path + "'");
  return text;
}

// Writes `text` to standard output; a write that fails (a full disk, a closed
// pipe) is reported in one line on standard error. Returns the exit status.
int print(const std::string& text) {
  // Cleared first so that a leftover value from earlier work is not reported; if it is still 0
  // after a failure, the message says "write error".
  errno = 0;
  // Standard output is buffered, so fputs() can succeed with nothing written yet. The flush brings
  // a full disk or closed pipe to light while the status can still report it.
  const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (written) return 0;
  // Saved at once, as the calls that follow may change errno.
  const int error = errno;
  std::clearerr(stdout);
  std::fprintf(stderr, "household-sweep: cannot write to standard output: %s\n",
               error != 0 ? std::strerror(error) : "write error");
  return 1;
}

}  // namespace

// The table has static storage, so the span stays valid for the whole run of the program.
std::span<const OptionSpec> sweep_option_table() { return kSweepOptions; }

// The synopsis comes from kSweepOptions and follows the table by itself; the descriptions under it
// are fixed text and have to be edited by hand when an option or a field of the sweep file
// changes. The two modes are passed separately because their options are marked as shown
// elsewhere.
std::string sweep_usage() {
  // The two modes of their own, after the synopsis of a sweep.
  static constexpr std::string_view kModes[] = {"--summarise DIR [--facts]", "--calibrate calibration.json --out DIR"};
  return usage_synopsis("household-sweep", "SWEEP.json", kSweepOptions, kModes) +
         "  Runs every run of the sweep that DIR does not hold yet, N at once (default: the\n"
         "  cores it may run on), writing DIR/series.csv, DIR/runs.csv and DIR/sweep.json; once\n"
         "  every run is done, also DIR/summary.csv (mean, sd and 95% confidence interval\n"
         "  per design point, month and series) and DIR/report.html (its charts, one page).\n"
         "  A sweep with more replicates, points or grid values than DIR holds extends it:\n"
         "  only the new runs are made.\n"
         "  --summarise DIR writes DIR/summary.csv and DIR/report.html (and the outcome and\n"
         "  effect tables the sweep asks for) from the runs done so far.\n"
         "  --facts adds the stylised facts (DIR/facts.csv, a section of the report) to a sweep\n"
         "  that does not ask for them, after a burn-in of half the run.\n"
         "  --calibrate calibration.json --out DIR runs the calibration the record describes\n"
         "  (Python's household_model.calibrate; the record is what it writes): DIR/estimate.json\n"
         "  holds the estimate, standard errors, J-test and identification figures; a second\n"
         "  run with the same DIR reads its evaluations back and writes the same file.\n"
         "  --max-runs N stops after N runs; run the same command again to go on.\n"
         "  A run that fails is recorded in runs.csv (status, message) and the sweep goes on;\n"
         "  the program then ends with status 1. --retry-failed makes the failed runs again.\n"
         "  Ctrl-C (or SIGTERM) abandons the runs in progress and says how to go on.\n"
         "  --quiet leaves out the progress lines on standard error.\n"
         "\n"
         "The sweep file is a regular file holding one JSON object (at most 16 MiB):\n"
         "  steps                  months per run, 1 to 1000000 (required)\n"
         "  replicates             runs per design point, at least 1 (required)\n"
         "  base                   parameters shared by every run, by exact name: {\"init_households\": 1000}\n"
         "  grid                   parameter -> list of values: every combination is a design point\n"
         "  points                 or a list of parameter sets, each applied over base (not with grid);\n"
         "                         with neither, the base is the one design point\n"
         "                         base and each point may hold \"interventions\": [\"120:theta=0.5\", ...]\n"
         "                         (household-run --at's texts); a point's runs carry the base's, then\n"
         "                         its own; {} is a point: the base alone (a baseline)\n"
         "                         base and each point may also hold \"variants\": [names] (household-run\n"
         "                         --variant's); runs.csv ends with each run's interventions and\n"
         "                         variants (names joined by +, or none) when the sweep has them\n"
         "                         and \"rules\": \"NAME\" (household-run --rules's): the rule set's\n"
         "                         variants and values, under the point's or base's own values\n"
         "  entropy_seed           whole number every run's seeds derive from (default 0)\n"
         "  common_random_numbers  true: replicate r has the same seeds at every point (default false)\n"
         "  series                 the indicator labels to keep (default: all sixteen)\n"
         "  measures               measures recorded after them: \"all\" or a list of names\n"
         "                         (household-run --list-measures; default none)\n"
         "  outcomes               {\"burn_in\": B, \"series\": [...]}: each run's mean, sd, acf1, min,\n"
         "                         max and final value after month B, in DIR/outcomes.csv and, per\n"
         "                         point with 95% intervals, DIR/outcomes_summary.csv (default none)\n"
         "  baseline               with common_random_numbers: the point the others are compared with,\n"
         "                         its number (from 1) or its design values ({\"theta\": 0.02}); then\n"
         "                         DIR/effects.csv holds each other point's paired differences from it\n"
         "                         per month and series (mean, sd, 95% interval; default none),\n"
         "                         DIR/effects_joint.csv their cumulative sums and simultaneous 95%\n"
         "                         bands over the months, DIR/effects_test.csv the tests of no effect\n"
         "  design                 instead of grid or points, a sensitivity design made by the Python\n"
         "                         package: {\"kind\": \"saltelli\" or \"morris\", \"ranges\": {...},\n"
         "                         \"n\": N, \"seed\": S}, with \"analysis\": {\"outcome\": \"SERIES__STATISTIC\"}\n"
         "                         and outcomes: DIR/sensitivity.csv and its chart in the report\n"
         "                         (Python from HM_PYTHON and PYTHONPATH; docs/experiments.md)\n"
         "  panel                  {\"every\": N, \"fields\": [...], \"gzip\": false}: each run's agent panel\n"
         "                         (household-run --panel) in DIR/panels/run-R (default none)\n"
         "  facts                  true or {\"burn_in\": B}: per point, the stylised facts after month B\n"
         "                         (default half the run) with 95% intervals and whether each meets\n"
         "                         its expected sign or range, in DIR/facts.csv (default none)\n"
         "  seed is never set: each run's two seeds come from entropy_seed, its point and its replicate.\n"
         "  Example: {\"steps\": 120, \"base\": {\"init_households\": 1000},\n"
         "            \"grid\": {\"theta\": [0.02, 0.1]}, \"replicates\": 5, \"entropy_seed\": 42}\n"
         "  The parameters and indicators: household-run --help. The sweep file, the folder's files,\n"
         "  the seeds, the summary and the report in full: docs/experiments.md.\n";
}

namespace {

// One line on standard error, control characters in the message escaped.
void report(const std::string& message) {
  std::fprintf(stderr, "household-sweep: %s\n", one_line_text(message).c_str());
}

// For a folder of a sensitivity design whose runs are all done: sensitivity.csv,
// then report.html again with its chart. Returns the exit status (0 when written).
int analyse(const FolderSummary& summary, bool quiet) {
  // The folder itself says whether it belongs to a sensitivity design, so this works alike after a
  // sweep and for --summarise on an older folder.
  if (!has_sensitivity_request(summary.dir)) return 0;
  const std::string csv = (summary.dir / "sensitivity.csv").string();
  // Failed runs count as done here: 90 that went well and 10 that failed make up a total of 100.
  // Waiting for missing runs is not an error, hence the status 0.
  if (summary.runs_ok + summary.runs_failed < summary.sweep.total_runs()) {
    if (!quiet) report("not writing " + csv + " yet: the indices need every run");
    return 0;
  }
  try {
    analyse_sensitivity(summary.dir);
    // The report is written a second time because write_summary_files() made the first one before
    // this analysis had run.
    write_file_atomically(summary.dir / "report.html", sweep_report_html(summary));
    if (!quiet) std::fprintf(stderr, "household-sweep: wrote %s\n", one_line_text(csv).c_str());
    return 0;
  } catch (const Error& error) {
    report(std::string("cannot write ") + csv + ": " + error.what());
    return exit_status(error.kind());
  }
}

// Writes summary.csv and report.html into `dir` (and for a sensitivity design,
// sensitivity.csv); returns the exit status (0 when written).
int summarise(const std::string& dir, bool quiet, bool facts) {
  // write_summary_files() does the work; the rest names the results and maps failures to a status.
  // Errors end here instead of being thrown on, so the caller gets a status in either case.
  try {
    const FolderSummary summary = write_summary_files(dir, facts);
    if (!quiet) {
      // Every file written, in the order written: the last line says where each result is.
      std::vector<std::string> names = {"summary.csv"};
      if (summary.outcomes) {
        names.emplace_back("outcomes.csv");
        names.emplace_back("outcomes_summary.csv");
      }
      if (summary.effects) names.emplace_back("effects.csv");
      names.emplace_back("report.html");
      std::string written;
      for (std::size_t i = 0; i < names.size(); ++i) {
        // The separator goes before each name and depends on its place: none for the first, " and
        // " for the last, a comma between. Two names give "summary.csv and report.html", three
        // give "a, b and c".
        written += i == 0 ? "" : i + 1 == names.size() ? " and " : ", ";
        written += one_line_text((std::filesystem::path(dir) / names[i]).string());
      }
      std::fprintf(stderr, "household-sweep: wrote %s (%lld runs went well, %lld failed, of %lld)\n", written.c_str(),
                   static_cast<long long>(summary.runs_ok), static_cast<long long>(summary.runs_failed),
                   static_cast<long long>(summary.sweep.total_runs()));
      if (summary.facts) {
        std::fprintf(stderr, "household-sweep: wrote %s (the stylised facts after month %lld)\n",
                     one_line_text((std::filesystem::path(dir) / "facts.csv").string()).c_str(),
                     static_cast<long long>(summary.facts->burn_in));
      }
    }
    // Comes last because it needs the finished summary; its status becomes that of the whole call.
    return analyse(summary, quiet);
  } catch (const Error& error) {
    // A folder or table that cannot be summarised is named as such; a file that cannot be written names itself.
    report(error.kind() == ErrorKind::file ? error.what() : std::string("cannot summarise: ") + error.what());
    return exit_status(error.kind());
  } catch (const std::bad_alloc&) {
    report("out of memory summarising '" + dir + "': its summary holds every month of every design point and series");
    return 1;
  }
}

// Runs a calibration record into `dir`; returns the exit status (0 when estimate.json is written).
int calibrate(const std::string& record, const std::string& dir, bool quiet) {
  // run_calibration() returns the messages as one text, which is split here so that each line gets
  // the program's prefix. A SweepError is blamed on the record by name and gives status 2; other
  // errors take the status of their kind.
  try {
    const std::string answer = run_calibration(record, dir);
    std::size_t begin = 0;
    while (begin < answer.size()) {
      std::size_t end = answer.find('\n', begin);
      // A last line without a newline runs to the end of the text, and begin then moves past the
      // size, which ends the loop.
      if (end == std::string::npos) end = answer.size();
      const std::string line = answer.substr(begin, end - begin);
      // Empty lines are dropped, and --quiet still lets warnings through: from "a", an empty line
      // and "warning: b", a quiet run shows just the last.
      if (!line.empty() && (!quiet || line.starts_with("warning: "))) report(line);
      begin = end + 1;
    }
    if (!quiet) report("wrote " + (std::filesystem::path(dir) / "estimate.json").string());
    return 0;
  } catch (const SweepError& error) {
    report(record + ": " + error.what());
    return 2;
  } catch (const Error& error) {
    report(std::string("cannot calibrate: ") + error.what());
    return exit_status(error.kind());
  }
}

// Two try blocks separate reading from running, because the same exception means different things
// in them: a SweepError while reading is given the sweep file's name, and a FileError while
// running is given the news that finished runs are kept.
int sweep_main(std::span<const std::string> args, const std::string& program_version, const std::string& program_name) {
  SweepArgs parsed;
  Sweep sweep;
  std::optional<SensitivityRequest> sensitivity;
  try {
    parsed = parse_args(args);
    if (parsed.help) return print(sweep_usage());
    if (parsed.version) return print("household-sweep " + program_version + "\n");
    // These modes return before a sweep file is read, as parse_args() lets them through without
    // one.
    if (!parsed.summarise_dir.empty()) return summarise(parsed.summarise_dir, false, parsed.facts);
    if (!parsed.calibrate_record.empty()) return calibrate(parsed.calibrate_record, parsed.out_dir, parsed.quiet);
    std::string text = read_sweep_file(parsed.sweep_path);
    // Has its turn with the text before parse_sweep() reads it. The request it may return is held
    // until the runs are over and there is a folder to write it to.
    sensitivity = expand_sensitivity_design(text);
    sweep = parse_sweep(text);
    // A facts request in the sweep file wins, with its own burn-in; the option fills in the
    // default for a sweep that has none.
    if (parsed.facts && !sweep.facts) sweep.facts = FactsRequest{default_facts_burn_in(sweep.steps)};
    for (const auto& warning : sweep.warnings) report(parsed.sweep_path + ": warning: " + warning);
  } catch (const SweepError& error) {
    // Puts the file in front of the field, as in "my.json: grid.delta[1]: ...", since the parser
    // knows the text but not where it came from.
    throw SweepError(parsed.sweep_path + ": " + error.what());
  } catch (const std::bad_alloc&) {
    report("out of memory reading the sweep file '" + parsed.sweep_path + "'");
    return 2;
  }

  // The interrupt pointer refers to a variable of static storage, so it outlives the runner's use
  // of it. A null progress stream is how --quiet reaches the runner.
  SweepOptions options;
  options.jobs = parsed.jobs;
  options.max_runs = parsed.max_runs;
  options.progress = parsed.quiet ? nullptr : stderr;
  options.program_version = program_version;
  options.retry_failed = parsed.retry_failed;
  options.interrupt = &interrupted;
  try {
    SweepSummary summary;
    {
      // The inner block limits the handlers to run_sweep(). Once it closes, the previous handling
      // is back, so Ctrl-C during the summary is no longer just noted in a flag that nobody polls.
      InterruptSignals signals;
      summary = run_sweep(sweep, parsed.out_dir, options);
    }
    // Written before the interrupted case returns and before summarise() is called: analyse()
    // looks for this request in the folder, also in a later --summarise.
    if (sensitivity) write_sensitivity_request(parsed.out_dir, *sensitivity);
    const std::string runs_csv = (std::filesystem::path(parsed.out_dir) / "runs.csv").string();
    if (summary.interrupted) {
      // The command is rebuilt from the arguments with each word quoted for the shell, so it can
      // be pasted back as it stands; a folder named "my runs" remains one argument.
      std::string command = shell_word(program_name);
      for (const auto& arg : args) {
        command.push_back(' ');
        command.append(shell_word(arg));
      }
      std::string failed;
      if (summary.failed_in_folder > 0) {
        failed = ", " + std::to_string(summary.failed_in_folder) + " of them failed (see " + runs_csv + ")";
      }
      std::fprintf(stderr, "household-sweep: interrupted; %lld of %lld runs done%s; to go on: %s\n",
                   static_cast<long long>(summary.done_before + summary.done_now),
                   static_cast<long long>(summary.total_runs), failed.c_str(), command.c_str());
      // The shell's convention for a program ended by a signal: SIGINT, number 2, gives 130 and
      // SIGTERM, number 15, gives 143.
      return 128 + static_cast<int>(interrupt_signal);
    }
    // Reached with runs still missing too, for example after --max-runs; the closing words then
    // say how to go on. Runs done counts earlier sessions as well, while the figures in brackets
    // are about this one.
    if (!parsed.quiet) {
      std::fprintf(
          stderr, "household-sweep: %lld of %lld runs done (%lld in this session, %d job%s, %.1f s, %.1f runs/min)%s\n",
          static_cast<long long>(summary.done_before + summary.done_now), static_cast<long long>(summary.total_runs),
          static_cast<long long>(summary.done_now), summary.jobs, summary.jobs == 1 ? "" : "s", summary.seconds,
          summary.runs_per_minute, summary.complete ? "" : "; run the same command again to go on");
    }
    // Failures are printed even with --quiet, which silences progress and success but not what
    // went wrong.
    for (const auto& failed : summary.failed) {
      report("run " + std::to_string(failed.run) + " (" + failed.seeds + ") failed: " + failed.message);
    }
    // These runs have no row in the table, so they are counted apart from failed_in_folder, and a
    // later session will find them missing and make them again.
    if (summary.failed_unrecorded > 0) {
      std::fprintf(stderr,
                   "household-sweep: %lld run%s failed and could not be recorded, as %s has no status column (it was "
                   "made by an older version); they stay missing\n",
                   static_cast<long long>(summary.failed_unrecorded), summary.failed_unrecorded == 1 ? "" : "s",
                   runs_csv.c_str());
    }
    if (summary.failed_in_folder > 0) {
      std::fprintf(stderr,
                   "household-sweep: %lld of %lld runs failed; see the status and message columns of %s "
                   "(--retry-failed makes them again)\n",
                   static_cast<long long>(summary.failed_in_folder), static_cast<long long>(summary.total_runs),
                   runs_csv.c_str());
    }
    // An incomplete folder is left without a new summary, and that counts as success. Facts are
    // passed as false because --facts has already been put into the sweep itself above.
    const int summarised = summary.complete ? summarise(parsed.out_dir, parsed.quiet, false) : 0;
    // Failed runs decide the status even when the summary was written, so a script can tell a
    // sweep with gaps from a full one. A failed summary also gives 1, whatever status summarise()
    // returned.
    if (summary.failed_in_folder > 0 || summary.failed_unrecorded > 0) return 1;
    if (summarised != 0) return 1;
  } catch (const FileError& error) {
    // Thrown from a handler, this leaves the function and is reported by household_sweep_main().
    // Errors while summarising do not come this way, as summarise() deals with them itself.
    throw FileError(std::string(error.what()) + "; the finished runs are kept, run again to go on");
  } catch (const std::bad_alloc&) {
    report("out of memory; try fewer --jobs or smaller models");
    return 1;
  }
  return 0;
}

}  // namespace

int household_sweep_main(std::span<const std::string> args, const std::string& program_version,
                         const std::string& program_name) {
  // Whatever goes wrong ends the program with one line and a status, never
  // with an uncaught exception.
  try {
    // An Error is caught first because its kind chooses the status. The two handlers after it have
    // no kind to go by: they report and fall through to the final return, status 1.
    return sweep_main(args, program_version, program_name);
  } catch (const Error& error) {
    report(error.what());
    return exit_status(error.kind());
  } catch (const std::exception& error) {
    report(error.what());
  } catch (...) {
    report("stopped by an unexpected error");
  }
  return 1;
}

}  // namespace hm
