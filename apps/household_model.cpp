// household-model: the dashboard program. Takes no arguments (but --version,
// which prints the program's name and version and exits; read by the
// programs' one command-line reader, toolkit/command_line.hpp): chooses the port
// (PORT, or one drawn at random), describes the page and serves it until the
// process ends. Ctrl-C or SIGTERM ends it cleanly, with the model's pending
// output written.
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
  // The one option, read as the other programs read theirs: --version alone.
  static constexpr hm::OptionSpec kOptions[] = {{"--version"}};
  const std::vector<std::string> args(argv + 1, argv + argc);
  bool version = false;
  try {
    const hm::CommandLine line = hm::read_command_line(args, kOptions);
    version = line.operands.empty() && line.options.size() == 1;
  } catch (const hm::CommandLineError&) {
  }
  if (version) {
    std::printf("household-model %s\n", hm::program_version());
    return 0;
  }
  if (!args.empty()) {
    const auto other =
        std::find_if(args.begin(), args.end(), [](const std::string& arg) { return arg != "--version"; });
    const std::string& shown = other == args.end() ? args.front() : *other;
    const std::vector<std::string_view> names = hm::option_names(kOptions);
    std::fprintf(stderr,
                 "household-model: takes no arguments, got %s%s (the port comes from PORT, the address "
                 "from HOST)\n",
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
