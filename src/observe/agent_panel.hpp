// AgentPanel: long tables of the agents' fields, one row per agent every
// `every` months, streamed to files while a run goes: DIR/households.csv and
// DIR/firms.csv (".csv.gz" when compressed with zlib's gzip format), columns
// run, month, id and the chosen fields in agent-field-table order
// (economy/agent_fields.hpp), values written as the state file writes them
// (reals as number text, flags true/false). A row is recorded after each
// month whose number (counted from the run's start, so a resumed run goes on
// with the same months) is a multiple of `every`. Each file is an AtomicFile:
// until commit() the folder holds no panel file of this run, and a run that
// ends in an error leaves the files that were there untouched. Once committed,
// the folder holds this run's tables only: a table of an earlier run that
// this one does not write (households.csv beside a new households.csv.gz, a
// firms.csv when no firm field is chosen now) is removed, and nothing else
// in the folder is touched. Fields are the
// agents' scalar rows; a name applies to each agent that has it (w and m to
// both), and a table none of whose fields is chosen is not written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "economy/agent_fields.hpp"
#include "economy/model.hpp"
#include "toolkit/error.hpp"

namespace hm {

// A panel request that cannot be used (an unknown field, every < 1); the
// message names the problem.
class PanelError : public Error {
 public:
  explicit PanelError(const std::string& message) : Error(ErrorKind::usage, message) {}
};

struct PanelRequest {
  std::int64_t every = 1;           // months between rows, >= 1
  std::vector<std::string> fields;  // empty: every scalar field of both agents
  bool gzip = false;
};

// The columns each table holds, in table order.
struct PanelColumns {
  std::vector<const HouseholdField*> households;
  std::vector<const FirmField*> firms;
};

// Checks the field names (each must name a scalar field of a household or a
// firm, once). Throws PanelError.
PanelColumns panel_columns(const std::vector<std::string>& fields);
// Splits "a,b,c" into names; an empty name is a PanelError.
std::vector<std::string> split_panel_fields(std::string_view text);

// The names of the files a panel writes in its folder: its tables and the
// run's identity (run.json).
std::vector<std::string> panel_file_names(const PanelRequest& request);

class AgentPanel {
 public:
  // Makes `dir` if missing and opens the temporary files; `run` is the value
  // of the run column. Throws PanelError or FileError.
  AgentPanel(std::filesystem::path dir, const PanelRequest& request, std::int64_t run);
  ~AgentPanel();
  AgentPanel(const AgentPanel&) = delete;
  AgentPanel& operator=(const AgentPanel&) = delete;

  // Appends the model's rows when its month is one the panel records.
  // Throws FileError.
  void record(const MacroModel& model);
  // Finishes both tables and the identity file, then renames each over its
  // target. Throws FileError.
  void commit(const MacroModel& model);

 private:
  // Removes the table files of the other names a panel can write (a file or a link, never what a link names).
  void remove_other_tables() const;
  class Table;
  std::filesystem::path dir_;
  PanelRequest request_;
  PanelColumns columns_;
  std::int64_t run_;
  std::unique_ptr<Table> households_;
  std::unique_ptr<Table> firms_;
};

}  // namespace hm
