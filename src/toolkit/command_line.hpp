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
// usage text is checked against.
// Invariant: every option read is a row of the table; options keep the order
// they were given in.
#pragma once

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

struct OptionSpec {
  std::string_view name;     // "--steps", or "-h"
  bool takes_value = false;  // --name VALUE; otherwise a flag
  bool repeatable = false;   // may be given more than once (a flag always may)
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

// The names of the table, in its order.
std::vector<std::string_view> option_names(std::span<const OptionSpec> table);

}  // namespace hm
