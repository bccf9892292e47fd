/*
 * Reads argument words against a table of option rows and renders the same table as usage text.
 * read_command_line goes through the words once, keeps operands and options in the order given,
 * and throws at the first word it cannot accept; values stay text for the caller to interpret.
 * usage_synopsis builds its items with synopsis_item and lays them out with wrap, while
 * option_list writes the longer help. No state is kept between calls.
 */
#include "toolkit/command_line.hpp"

#include <algorithm>

#include "toolkit/closest_name.hpp"

namespace hm {

std::vector<std::string_view> option_names(std::span<const OptionSpec> table) {
  std::vector<std::string_view> names;
  for (const OptionSpec& spec : table) names.push_back(spec.name);
  return names;
}

namespace {

std::string shown_name(const OptionSpec& spec) {
  std::string text(spec.name);
  if (!spec.value_name.empty()) {
    text += ' ';
    text += spec.value_name;
  }
  return text;
}

// A first-line row with the rows that go with it inside its brackets.
std::string synopsis_item(const OptionSpec& spec, std::span<const OptionSpec> table) {
  std::string text = shown_name(spec);
  for (const OptionSpec& inner : table) {
    // Rows are nested by name: a row whose `within` is --out is written inside --out's brackets,
    // giving "[--out DIR [--force]]". The recursion allows deeper nesting.
    if (inner.within != spec.name) continue;
    text += ' ';
    text += synopsis_item(inner, table);
  }
  if (spec.shown == Shown::required) return text;
  text.insert(0, 1, '[');
  text += spec.repeatable ? "]..." : "]";
  return text;
}

// Appends `lead` and `items` separated by `gap` to `out`; an item that would
// reach `width` starts a line under the first item, behind the gap's mark
// ("| " of " | ") so the columns stay lined up.
void wrap(std::string& out, const std::string& lead, const std::vector<std::string>& items, std::string_view gap,
          std::size_t width) {
  // For " | " the mark is "| "; for a gap of blanks only, the search finds nothing and min() turns
  // that into the gap's size, so the mark is empty.
  const std::string_view mark = gap.substr(std::min(gap.find_first_not_of(' '), gap.size()));
  std::size_t line = lead.size();
  out += lead;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // With width 80, a line of 70, a gap of 1 and an item of 9 make 80 and wrap, so wrapped lines
    // stay below the width. The first item is never moved, however long.
    if (i > 0 && line + gap.size() + items[i].size() >= width) {
      out += '\n';
      out.append(lead.size() - mark.size(), ' ');
      out += mark;
      line = lead.size();
    } else if (i > 0) {
      out += gap;
      line += gap.size();
    }
    out += items[i];
    line += items[i].size();
  }
  if (items.empty()) out.pop_back();  // the lead's space
  out += '\n';
}

}  // namespace

std::string usage_synopsis(std::string_view program, std::string_view operands, std::span<const OptionSpec> table,
                           std::span<const std::string_view> forms, std::size_t width) {
  std::vector<std::string> first;
  if (!operands.empty()) first.emplace_back(operands);
  std::vector<std::string> alone;
  for (const OptionSpec& spec : table) {
    // Nested rows are left out here because synopsis_item writes them inside the row they belong
    // to.
    if ((spec.shown == Shown::optional || spec.shown == Shown::required) && spec.within.empty()) {
      first.push_back(synopsis_item(spec, table));
    } else if (spec.shown == Shown::alone) {
      alone.push_back(shown_name(spec));
    }
  }
  std::string text;
  std::string lead = "usage: ";
  lead += program;
  lead += ' ';
  wrap(text, lead, first, " ", width);
  // Seven blanks match the length of "usage: ", so the program names line up.
  std::string other_lead(7, ' ');
  other_lead += program;
  other_lead += ' ';
  for (std::string_view form : forms) {
    text += other_lead;
    text += form;
    text += '\n';
  }
  if (!alone.empty()) wrap(text, other_lead, alone, " | ", width);
  return text;
}

std::string option_list(std::span<const OptionSpec> table,
                        const std::function<std::string(const OptionSpec&)>& lines_of) {
  constexpr std::size_t kHelpColumn = 24;
  std::string text;
  for (const OptionSpec& spec : table) {
    if (spec.shown == Shown::hidden) continue;
    // An empty function is allowed. Text it returns replaces the whole entry and must bring its
    // own newline; an empty string falls back to the row's help.
    if (lines_of) {
      const std::string lines = lines_of(spec);
      if (!lines.empty()) {
        text += lines;
        continue;
      }
    }
    if (spec.help.empty()) continue;
    const std::string head = shown_name(spec);
    text += "  ";
    text += head;
    // The head is indented by 2 and needs at least one blank after it: 21 characters still share
    // the line with the help, 22 push the help to the next line.
    if (head.size() + 2 < kHelpColumn) {
      text.append(kHelpColumn - head.size() - 2, ' ');
    } else {
      text += '\n';
      text.append(kHelpColumn, ' ');
    }
    for (char ch : spec.help) {
      text += ch;
      // Help of several lines stays in its column.
      if (ch == '\n') text.append(kHelpColumn, ' ');
    }
    text += "\n";
  }
  return text;
}

CommandLine read_command_line(std::span<const std::string> args, std::span<const OptionSpec> table) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty word are operands; "--" is looked up like any other option name.
    if (!arg.starts_with("-") || arg == "-") {
      line.operands.push_back(arg);
      continue;
    }
    // --name=value: the name before the first '=' (an option name holds none).
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
    // Without an '=' the length is npos, which takes the whole word. A word with a single dash is
    // never split, so "-x=3" is looked up as it stands.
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
      // Only the first '=' splits: "--set=a=b" gives "a=b", and "--set=" gives an empty value.
      given.value = arg.substr(equals + 1);
    } else {
      if (i + 1 >= args.size()) throw CommandLineError(std::string(spec->name) + " needs a value");
      // The next word is taken whatever it looks like, so "--jobs -1" gives "-1"; advancing i
      // keeps it from being read again as an option.
      given.value = args[++i];
    }
    // Flags without a value may be repeated, and each one is recorded; a second value for a row
    // that is not repeatable is refused, even when it is the same.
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
