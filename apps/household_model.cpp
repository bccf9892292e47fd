// household-model: the dashboard program. Takes no arguments (but --version,
// which prints the program's name and version, and --help, which prints what
// the environment sets, and exits; read by the programs' one command-line
// reader, toolkit/command_line.hpp): chooses the port (PORT, or one drawn at
// random), reads the limits on its runs (HM_MAX_RUNS, HM_RUN_IDLE_SECONDS,
// HM_RUN_MEMORY_MIB), describes the page and serves it until the process
// ends. Ctrl-C or SIGTERM ends it cleanly, with the model's pending output
// written.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dashboard/page_description.hpp"
#include "dashboard/port_text.hpp"
#include "dashboard/run_limits.hpp"
#include "dashboard/visualization_server.hpp"
#include "observe/run_identity.hpp"
#include "toolkit/closest_name.hpp"
#include "toolkit/command_line.hpp"
#include "toolkit/error.hpp"

namespace {

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  // The two options, read as the other programs read theirs: --version or --help alone.
  static constexpr hm::OptionSpec kOptions[] = {{.name = "--version", .shown = hm::Shown::alone},
                                                {.name = "--help", .shown = hm::Shown::alone},
                                                {.name = "-h", .shown = hm::Shown::hidden}};
  const std::vector<std::string> args(argv + 1, argv + argc);
  bool version = false;
  bool help = false;
  try {
    const hm::CommandLine line = hm::read_command_line(args, kOptions);
    if (line.operands.empty() && line.options.size() == 1) {
      version = line.options.front().name == "--version";
      help = !version;
    }
  } catch (const hm::CommandLineError&) {
  }
  if (version) {
    std::printf("household-model %s\n", hm::program_version());
    return 0;
  }
  if (help) {
    const hm::dashboard::RunLimits defaults;
    std::fputs(hm::usage_synopsis("household-model", "", kOptions).c_str(), stdout);
    std::printf(
        "Serves the dashboard page; each open tab gets a run of its own.\n"
        "Environment:\n"
        "  PORT                 the port to listen on (default: one drawn at random from 1024 to 65535)\n"
        "  HOST                 the address to listen on (default 127.0.0.1)\n"
        "  HM_MAX_RUNS          runs held at once, one per open tab and the one built at start\n"
        "                       (default %zu, 1 to %lld)\n"
        "  HM_RUN_IDLE_SECONDS  a run no page watches is freed after this long (default %lld, 1 to %lld)\n"
        "  HM_RUN_MEMORY_MIB    memory the runs' series may take together, in MiB; a run that needs\n"
        "                       more stops with a note (default %zu, %lld to %lld)\n",
        defaults.max_runs, static_cast<long long>(hm::dashboard::kMostRuns),
        static_cast<long long>(defaults.idle_seconds), static_cast<long long>(hm::dashboard::kMostIdleSeconds),
        defaults.memory_mib, static_cast<long long>(hm::dashboard::kLeastMemoryMiB),
        static_cast<long long>(hm::dashboard::kMostMemoryMiB));
    return 0;
  }
  if (!args.empty()) {
    const auto other = std::find_if(args.begin(), args.end(), [](const std::string& arg) {
      return arg != "--version" && arg != "--help" && arg != "-h";
    });
    const std::string& shown = other == args.end() ? args.front() : *other;
    const std::vector<std::string_view> names = hm::option_names(kOptions);
    std::fprintf(stderr,
                 "household-model: takes no arguments, got %s%s (the port comes from PORT, the address "
                 "from HOST, the limits on runs from HM_MAX_RUNS, HM_RUN_IDLE_SECONDS and HM_RUN_MEMORY_MIB; see "
                 "--help)\n",
                 hm::dashboard::quoted_for_message(shown).c_str(), hm::did_you_mean(shown, names).c_str());
    return 2;
  }

  // Stop signals are taken by one thread of ours, so every other thread keeps running
  // until the server has been stopped in order.
  const sigset_t signals = stop_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  using namespace hm::dashboard;
  try {
    // The program's entropy stream: the port (when drawn) and every run's seed come from it.
    auto streams = std::make_shared<hm::RunStreams>();
    streams->ensure_entropy_seeded();
    const char* const port_variable = std::getenv("PORT");
    const PageDescription description = describe_page(port_variable, *streams);
    ServerOptions options;
    options.streams = streams;
    options.run_limits = run_limits_from_environment();
    if (port_variable == nullptr) options.draw_port = [streams] { return generate_random_port(*streams); };
    VisualizationServer server(macro_model_class(), description.elements, description.page_name,
                               description.model_params, description.port, options);

    std::atomic<bool> done{false};
    std::thread signal_watcher([&] {
      const timespec poll_interval{0, 200'000'000};
      while (!done.load()) {
        if (sigtimedwait(&signals, nullptr, &poll_interval) > 0) {
          server.stop();
          return;
        }
      }
    });
    struct Join {
      std::atomic<bool>& done;
      std::thread& thread;
      ~Join() {
        done = true;
        thread.join();
      }
    } join{done, signal_watcher};

    server.start();
  } catch (const hm::Error& error) {
    // A PORT value that names no port is bad input (2); an address in use is not (1).
    std::fprintf(stderr, "household-model: %s\n", error.what());
    return hm::exit_status(error.kind());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "household-model: %s\n", error.what());
    return 1;
  }
  return 0;
}
