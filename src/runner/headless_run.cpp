#include "runner/headless_run.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "economy/model.hpp"
#include "observe/atomic_file.hpp"
#include "observe/network_csv_export.hpp"
#include "observe/network_graphml_export.hpp"
#include "observe/series_csv.hpp"
#include "observe/state_json.hpp"
#include "runner/run_options.hpp"
#include "toolkit/generators.hpp"
#include "toolkit/output_sink.hpp"

namespace hm {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Shows steps done, speed and time left on a terminal, once the run has lasted
// two seconds, at most a few times a second.
class Progress {
 public:
  explicit Progress(std::int64_t total) : total_(total), enabled_(::isatty(STDERR_FILENO) == 1) {}

  void update(std::int64_t done) {
    if (!enabled_) return;
    const double elapsed = seconds_since(start_);
    if (elapsed < 2.0 || elapsed - last_shown_ < 0.25) return;
    last_shown_ = elapsed;
    const double rate = static_cast<double>(done) / elapsed;
    const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0.0;
    std::fprintf(stderr, "\r%lld/%lld steps, %s steps/s, %.0f s left   ", static_cast<long long>(done),
                 static_cast<long long>(total_), rate_text(rate).c_str(), left);
    shown_ = true;
  }

  void finish() {
    if (shown_) std::fputs("\n", stderr);
  }

 private:
  std::int64_t total_;
  bool enabled_;
  bool shown_ = false;
  double last_shown_ = 0.0;
  Clock::time_point start_ = Clock::now();
};

double peak_memory_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

}  // namespace

std::string rate_text(double per_second) {
  if (!(per_second > 0) || !std::isfinite(per_second)) return "0";
  const int magnitude = static_cast<int>(std::floor(std::log10(per_second)));
  const int decimals = std::clamp(2 - magnitude, 0, 9);
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, per_second);
  return text;
}

int household_run_main(std::span<const std::string> args) {
  RunOptions options;
  try {
    options = parse_run_options(args);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "household-run: %s\n", error.what());
    return 2;
  }
  if (options.help) {
    std::fputs(run_usage().c_str(), stdout);
    return 0;
  }

  static char stdout_buffer[1 << 16];
  std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof(stdout_buffer));
  NullSink null_sink;
  if (options.quiet) set_output_sink(&null_sink);

  try {
    if (options.entropy_seed) {
      seed_entropy_decimal(*options.entropy_seed);
    } else {
      entropy_generator();  // seeds from system entropy
    }

    const auto start = Clock::now();
    auto model = std::make_unique<MacroModel>(options.params);
    Progress progress(options.steps);
    for (std::int64_t i = 0; i < options.steps; ++i) {
      model->step();
      progress.update(i + 1);
    }
    progress.finish();
    const double wall = seconds_since(start);
    // --quiet silences the run's price lines only; a savings listing asked for is printed.
    set_output_sink(nullptr);

    if (options.series_path) write_file_atomically(*options.series_path, series_csv(*model));
    if (options.state_path) write_file_atomically(*options.state_path, state_json(*model));
    if (options.export_path) model->export_data(*options.export_path);
    if (options.export_csv_dir) export_network_csv(*model, *options.export_csv_dir);
    if (options.export_graphml_path) export_network_graphml(*model, *options.export_graphml_path);
    if (options.savings) model->get_household_savings();

    set_output_sink(nullptr);
    std::fflush(stdout);
    if (options.timing) {
      const double rate = wall > 0 ? static_cast<double>(options.steps) / wall : 0.0;
      std::fprintf(stderr, "household-run: %lld steps in %.3f s, %s steps/s, peak memory %.1f MiB\n",
                   static_cast<long long>(options.steps), wall, rate_text(rate).c_str(), peak_memory_mib());
    }
  } catch (const FileError& error) {
    set_output_sink(nullptr);
    std::fflush(stdout);
    std::fprintf(stderr, "household-run: %s\n", error.what());
    return 1;
  } catch (const std::bad_alloc&) {
    set_output_sink(nullptr);
    std::fflush(stdout);
    std::fprintf(stderr, "household-run: out of memory for this model size\n");
    return 1;
  }
  return 0;
}

}  // namespace hm
