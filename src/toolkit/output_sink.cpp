#include "toolkit/output_sink.hpp"

#include <cstdio>

namespace hm {
namespace {

StdoutSink& stdout_sink() {
  static StdoutSink sink;
  return sink;
}

LineSink*& current() {
  thread_local LineSink* sink = nullptr;
  return sink;
}

}  // namespace

void StdoutSink::write_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void StdoutSink::flush() { std::fflush(stdout); }

LineSink& output_sink() {
  LineSink* sink = current();
  return sink ? *sink : stdout_sink();
}

void set_output_sink(LineSink* sink) { current() = sink; }

ScopedOutputSink::ScopedOutputSink(LineSink& sink) : previous_(current()) { current() = &sink; }

ScopedOutputSink::~ScopedOutputSink() { current() = previous_; }

}  // namespace hm
