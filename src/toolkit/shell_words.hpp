// Shell words: command lines a user can paste into a POSIX shell and that run
// exactly the words they were built from, whatever those words hold (spaces,
// quotes, ';', '$', '`', newlines, control characters, any bytes).
// shell_word: plain words as they are, others in single quotes (an inner
// single quote written as '\''); a word holding a control character (a
// newline, a tab, ESC) is written "$(printf 'TEXT')" with each control
// character, backslash and '%' escaped in TEXT (\012, \\, %%), so that the
// command stays one line that pastes as it is; a word ending in a newline,
// which command substitution would drop, stays in single quotes over two
// lines. shell_command: the words joined by spaces;
// its first word, the program, is also quoted when it holds '=' (which the
// shell would otherwise take for a variable assignment) or is empty.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace hm {

inline std::string shell_word(std::string_view word) {
  const auto control = [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == '\x7f'; };
  bool has_control = false;
  for (const char ch : word) has_control = has_control || control(ch);
  if (has_control && word.back() != '\n') {
    std::string text = "\"$(printf '";
    for (const char ch : word) {
      // A leading '-' as an escape too, so that printf cannot take it for an option.
      if (control(ch) || (ch == '-' && text.size() == 11)) {
        const auto code = static_cast<unsigned char>(ch);
        text += '\\';
        text += static_cast<char>('0' + (code >> 6));
        text += static_cast<char>('0' + ((code >> 3) & 7));
        text += static_cast<char>('0' + (code & 7));
      } else if (ch == '\\') {
        text += "\\\\";
      } else if (ch == '%') {
        text += "%%";
      } else if (ch == '\'') {
        text += "'\\''";
      } else {
        text += ch;
      }
    }
    return text + "')\"";
  }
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
