// LineSink: where the model's standard-output lines go (price changes, the
// savings listing). The default sink writes to standard output through stdio's
// buffer, never flushing per line; tests and embedders install their own sink.
// The current sink is per thread, so models run side by side keep theirs apart.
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

LineSink& output_sink();
// Installs `sink` for this thread (not owned); nullptr restores standard output.
void set_output_sink(LineSink* sink);

// Installs a sink for the lifetime of this object and restores the previous one.
class ScopedOutputSink {
 public:
  explicit ScopedOutputSink(LineSink& sink);
  ~ScopedOutputSink();
  ScopedOutputSink(const ScopedOutputSink&) = delete;
  ScopedOutputSink& operator=(const ScopedOutputSink&) = delete;

 private:
  LineSink* previous_;
};

}  // namespace hm
