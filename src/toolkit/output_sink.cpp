#include "toolkit/output_sink.hpp"

#include <cstdio>

namespace hm {

void StdoutSink::write_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void StdoutSink::flush() { std::fflush(stdout); }

// stdio keeps the error indicator once a write has failed (a full disk, a
// closed pipe), so one check after the run's writes sees every failure.
bool StdoutSink::failed() const { return std::ferror(stdout) != 0; }

StdoutSink& standard_output_sink() {
  static StdoutSink sink;
  return sink;
}

}  // namespace hm
