// ExportTextBuffer: gathers the text of an export file and hands it to its
// AtomicFile in chunks of about 64 KiB, so a large export never holds its
// whole text in memory. Whatever is gathered must be flushed before commit().
#pragma once

#include <cstddef>
#include <string>

#include "observe/atomic_file.hpp"

namespace hm {

class ExportTextBuffer {
 public:
  explicit ExportTextBuffer(AtomicFile& file) : file_(file) { text_.reserve(kChunk + 1024); }

  // The text gathered so far; append to it, then call maybe_flush().
  std::string& text() { return text_; }

  void maybe_flush() {
    if (text_.size() >= kChunk) flush();
  }

  // Writes what is gathered to the file. Throws FileError.
  void flush() {
    file_.write(text_);
    text_.clear();
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  AtomicFile& file_;
  std::string text_;
};

}  // namespace hm
