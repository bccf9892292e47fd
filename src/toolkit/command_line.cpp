#include "toolkit/command_line.hpp"

#include <algorithm>

#include "toolkit/closest_name.hpp"

namespace hm {

std::vector<std::string_view> option_names(std::span<const OptionSpec> table) {
  std::vector<std::string_view> names;
  for (const OptionSpec& spec : table) names.push_back(spec.name);
  return names;
}

CommandLine read_command_line(std::span<const std::string> args, std::span<const OptionSpec> table) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.starts_with("-") || arg == "-") {
      line.operands.push_back(arg);
      continue;
    }
    // --name=value: the name before the first '=' (an option name holds none).
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
    const std::string_view name = std::string_view(arg).substr(0, equals);
    const auto spec =
        std::find_if(table.begin(), table.end(), [name](const OptionSpec& row) { return row.name == name; });
    if (spec == table.end()) {
      const std::vector<std::string_view> names = option_names(table);
      throw CommandLineError("unknown option '" + std::string(equals == std::string::npos ? arg : std::string(name)) +
                             "'" + did_you_mean(name, names));
    }
    GivenOption given{spec->name, {}};
    if (!spec->takes_value) {
      if (equals != std::string::npos) {
        throw CommandLineError(std::string(spec->name) + " takes no value, got '" + arg + "'");
      }
    } else if (equals != std::string::npos) {
      given.value = arg.substr(equals + 1);
    } else {
      if (i + 1 >= args.size()) throw CommandLineError(std::string(spec->name) + " needs a value");
      given.value = args[++i];
    }
    if (spec->takes_value && !spec->repeatable) {
      for (const GivenOption& earlier : line.options) {
        if (earlier.name == spec->name) {
          throw CommandLineError(std::string(spec->name) + " is given twice ('" + earlier.value + "' and '" +
                                 given.value + "'); give it once");
        }
      }
    }
    line.options.push_back(std::move(given));
  }
  return line;
}

}  // namespace hm
