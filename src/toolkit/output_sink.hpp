// LineSink: where a run's standard-output lines go (price changes, the
// savings listing). Each run's sink is held by its RunStreams; the standard
// output sink writes through stdio's buffer, never flushing per line, and
// remembers a failed write so that a program can report it instead of
// losing lines silently.
#pragma once

#include <string>
#include <string_view>

namespace hm {

class LineSink {
 public:
  virtual ~LineSink() = default;
  // Writes one line; `line` carries no line end.
  virtual void write_line(std::string_view line) = 0;
  virtual void flush() {}
};

class StdoutSink final : public LineSink {
 public:
  void write_line(std::string_view line) override;
  void flush() override;
  // True once a write or flush to standard output has failed.
  bool failed() const;
};

class StringSink final : public LineSink {
 public:
  void write_line(std::string_view line) override {
    text.append(line);
    text.push_back('\n');
  }
  std::string text;
};

class NullSink final : public LineSink {
 public:
  void write_line(std::string_view) override {}
};

// The process's one standard-output sink.
StdoutSink& standard_output_sink();

}  // namespace hm
