// Shell words: command lines a user can paste into a POSIX shell and that run
// exactly the words they were built from, whatever those words hold (spaces,
// quotes, ';', '$', '`', newlines, control characters, any bytes).
// shell_word: plain words as they are, others in single quotes (an inner
// single quote written as '\''). shell_command: the words joined by spaces;
// its first word, the program, is also quoted when it holds '=' (which the
// shell would otherwise take for a variable assignment) or is empty.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace hm {

inline std::string shell_word(std::string_view word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789-_./=:,+@%") == std::string_view::npos;
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (const char ch : word) {
    if (ch == '\'') {
      quoted += "'\\''";
    } else {
      quoted += ch;
    }
  }
  return quoted + "'";
}

inline std::string shell_command(std::span<const std::string> words) {
  std::string command;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) command += ' ';
    const std::string word = shell_word(words[i]);
    const bool program_needs_quotes = i == 0 && word == words[i] && word.find('=') != std::string::npos;
    command += program_needs_quotes ? "'" + word + "'" : word;
  }
  return command;
}

}  // namespace hm
