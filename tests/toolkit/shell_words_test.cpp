// A command built by shell_command runs, through /bin/sh, exactly the words it
// was built from, whatever they hold; plain words stay readable.
#include "toolkit/shell_words.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace hm {
namespace {

// The words /bin/sh passes to a program when it runs `command`, read back
// one per NUL-terminated record.
std::vector<std::string> words_the_shell_runs(const std::string& command) {
  // Everything up to the first space is cut off and the shell function f takes the program's
  // place, so "program --steps 3" runs as "f --steps 3" and prints "--steps" and "3", each
  // followed by NUL. The program word must therefore hold no space itself.
  const std::string script =
      "f() { for w in \"$@\"; do printf '%s\\0' \"$w\"; done; }; f " + command.substr(command.find(' ') + 1);
  // popen hands its text to a shell of its own, so the script is parsed twice: the outer shell
  // undoes the quoting from shell_word, and the inner /bin/sh then parses the command under test.
  FILE* pipe = ::popen(("/bin/sh -c " + shell_word(script)).c_str(), "r");
  if (pipe == nullptr) return {"popen failed"};
  std::string out;
  char buffer[4096];
  // Appending by count keeps the NUL bytes that separate the records; appending the buffer as a C
  // string would stop at the first one.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  std::vector<std::string> words;
  // NUL is the one byte a shell argument cannot hold, so it separates words without ambiguity. An
  // empty word is a lone NUL: "a\0\0b\0" splits into "a", "" and "b".
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\0', at);
    words.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

TEST(ShellWords, HostileWordsReachTheProgramUnchanged) {
  // Besides shell syntax, the list holds text that printf would interpret: percent signs and
  // backslashes matter if a word ends up in its format, and a leading dash can be taken for an
  // option.
  const std::vector<std::string> hostile = {"1; touch PWNED",
                                            "$(touch PWNED)",
                                            "`touch PWNED`",
                                            "a'b",
                                            "'",
                                            "''",
                                            "\"",
                                            "a\nb",
                                            "\\",
                                            "$HOME",
                                            "*",
                                            "~",
                                            "-n",
                                            "a b",
                                            "tab\there",
                                            "\x1b[2J",
                                            "#comment",
                                            "&",
                                            "|",
                                            ">x",
                                            "{a,b}",
                                            "!",
                                            "x=y",
                                            "\xff\xfe",
                                            "",
                                            "é unicode",
                                            "line\r\n",
                                            "%s %n",
                                            "-\tdash first",
                                            "/tmp/a\nb/household-run",
                                            "%\n%b\\0\\n'q'",
                                            "\x7f\x01"};
  for (const std::string& word : hostile) {
    SCOPED_TRACE(word);
    // The tested word sits between plain ones, so if it splits, vanishes or swallows its
    // neighbour, the list read back changes.
    const std::vector<std::string> words = {"program", "--entropy-seed", word, "--steps", "3"};
    const std::string command = shell_command(words);
    // One line unless the word ends with a line end (which only single quotes keep).
    EXPECT_EQ(command.find('\n') == std::string::npos, !word.ends_with('\n'));
    // The program word is left out because the helper replaces it with f.
    const std::vector<std::string> expected(words.begin() + 1, words.end());
    EXPECT_EQ(words_the_shell_runs(command), expected) << command;
  }
}

TEST(ShellWords, AProgramPathWithALineEndOrTabStaysOneLineThatRunsIt) {
  const std::vector<std::string> words = {"/tmp/a\nb\tc/household-run", "--steps", "3"};
  // Octal 012 is the line feed and 011 the tab; printf turns them back into bytes when the command
  // runs. The outer double quotes keep the result one word, as the shell would otherwise split it
  // at both.
  EXPECT_EQ(shell_command(words), "\"$(printf '/tmp/a\\012b\\011c/household-run')\" --steps 3");
}

TEST(ShellWords, PlainWordsStayAsTheyAre) {
  const std::vector<std::string> words = {"build/apps/household-run", "--set", "init_households=200", "--entropy-seed",
                                          "42"};
  // The equals sign needs no quotes here, since the shell reads name=value as an assignment only
  // ahead of the program word.
  EXPECT_EQ(shell_command(words), "build/apps/household-run --set init_households=200 --entropy-seed 42");
}

TEST(ShellWords, AProgramThatLooksLikeAnAssignmentIsQuoted) {
  // Unquoted, the shell would set a variable named "dir" and run "--steps".
  const std::vector<std::string> words = {"dir=x/household-run", "--steps"};
  EXPECT_EQ(shell_command(words), "'dir=x/household-run' --steps");
  EXPECT_EQ(shell_command(std::vector<std::string>{"a b", "c"}), "'a b' c");
}

}  // namespace
}  // namespace hm
