// The command-line reader of the programs (household-run, household-sweep,
// household-model): each program gives its options as one table, and every
// program reads its arguments the same way:
//   --name value  and  --name=value   an option that takes a value (the next
//                                     argument is its value, whatever it is);
//   --name                            a flag (--name=value is refused);
//   anything else not starting with '-' (and "-" alone) is an operand.
// An unknown option is refused with the closest names of the table ("did you
// mean --steps?"), an option that takes a value and has none is refused, and
// so is a single-valued option given twice, naming both values: the table
// says which options may repeat. The table's names are also what a program's
// usage text is built from: the synopsis lists each row by its name and
// value name, the option list gives each row its help lines, so a row added to
// the table shows in --help with no other edit.
// Invariant: every option read is a row of the table; options keep the order
// they were given in.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/error.hpp"

namespace hm {

class CommandLineError : public Error {
 public:
  explicit CommandLineError(const std::string& message) : Error(ErrorKind::usage, message) {}
};

// Where a row shows in the synopsis of the usage text.
enum class Shown {
  optional,   // [--name VALUE] on the first line ([--name VALUE]... when repeatable)
  required,   // --name VALUE on the first line
  alone,      // on the line of options given alone: --help | --version
  elsewhere,  // on a line the program writes itself (a mode of its own)
  hidden,     // nowhere (a short form)
};

struct OptionSpec {
  std::string_view name;          // "--steps", or "-h"
  bool takes_value = false;       // --name VALUE; otherwise a flag
  bool repeatable = false;        // may be given more than once (a flag always may)
  std::string_view value_name{};  // VALUE in the usage text: "K", "FILE.json"
  std::string_view help{};        // its lines in the option list, '\n' between them; empty: none
  Shown shown = Shown::optional;
  std::string_view within{};  // shown inside the brackets of this option, which it goes with
};

struct GivenOption {
  std::string_view name;  // the table's name
  std::string value;      // empty for a flag
};

struct CommandLine {
  std::vector<GivenOption> options;   // in the order given
  std::vector<std::string> operands;  // in the order given
};

// Reads `args` against `table`. Throws CommandLineError as above.
CommandLine read_command_line(std::span<const std::string> args, std::span<const OptionSpec> table);

// The synopsis: "usage: PROGRAM OPERANDS" and the rows shown on the first
// line, in table order, then each of `forms` ("       PROGRAM FORM"), then the
// rows given alone joined by " | "; lines wrap before `width` characters.
std::string usage_synopsis(std::string_view program, std::string_view operands, std::span<const OptionSpec> table,
                           std::span<const std::string_view> forms = {}, std::size_t width = 100);

// The option list, in table order: "  --name VALUE" and its help from column
// 24 (on the next line when the name is longer), each help line on a line of
// its own. `lines_of` may give a row's lines in full instead (text made at run
// time); a row with neither is left out.
std::string option_list(std::span<const OptionSpec> table,
                        const std::function<std::string(const OptionSpec&)>& lines_of = {});

// The names of the table, in its order.
std::vector<std::string_view> option_names(std::span<const OptionSpec> table);

}  // namespace hm
