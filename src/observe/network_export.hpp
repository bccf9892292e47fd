// Network export: the model's supplier links, employment links and household
// money as three tables, and the network workbook written from them (an .xlsx
// file with the sheets "Type_A_Connections", "Type_B_Connections",
// "Household_Liquidity", in that order; row 1 the column names as text, ids as
// whole numbers, money as real numbers), then, for a model's workbook, the
// hidden sheet "run": the run's whole identity as JSON in column A (split
// over rows when longer than a cell; joined in row order), with a summary
// and the parameters as custom document properties. Invariants: every row is gathered before any file is opened and the
// model is only read; a writer either replaces its target with a complete file
// or throws FileError naming the path and the reason, leaving whatever was at
// the target untouched and no temporary file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "economy/model.hpp"
#include "observe/run_identity.hpp"

namespace hm {

// One exported table: its sheet (and CSV file) name and its two column names.
struct TableLayout {
  const char* name;
  const char* first_column;
  const char* second_column;
};

inline constexpr TableLayout kSupplierTable{"Type_A_Connections", "Household", "Firm"};
inline constexpr TableLayout kEmploymentTable{"Type_B_Connections", "Firm", "Household"};
inline constexpr TableLayout kLiquidityTable{"Household_Liquidity", "Household", "Liquidity"};

// The hidden sheet that holds the run's identity.
inline constexpr const char* kRunSheetName = "run";

// Most rows an .xlsx sheet can hold, the header row included.
inline constexpr std::uint64_t kSheetRowLimit = 1048576;

struct LinkRow {
  std::uint32_t first;   // id in the table's first column
  std::uint32_t second;  // id in the table's second column
};

struct LiquidityRow {
  std::uint32_t household;
  double money;
};

// The three tables, rows in export order.
struct NetworkTables {
  // (household id, firm id): households ascending, each one's suppliers in
  // its connections_typeA order.
  std::vector<LinkRow> supplier_links;
  // (firm id, household id): firms ascending, each one's workers in its
  // connections_typeB order.
  std::vector<LinkRow> employment_links;
  // (household id, money m): households ascending.
  std::vector<LiquidityRow> liquidity;
  // The run that made the tables (observe/run_identity.hpp); empty: not recorded.
  std::optional<RunIdentity> run;
};

// Walks the agents in registration order (households, then firms, each in id order).
NetworkTables gather_network_tables(const MacroModel& model);

// Throws FileError when `path` ends in the extension of another spreadsheet
// or table format (.xls, .xlsm, .xlsb, .ods, .csv, in any letter case).
void check_workbook_extension(const std::filesystem::path& path);

// Throws FileError when a sheet of `table` with `data_rows` rows below its
// header would not fit in an .xlsx sheet; the message points to the CSV export.
void check_sheet_fits(const std::filesystem::path& path, const TableLayout& table, std::uint64_t data_rows);

// Everything that can be checked before a model of `households` households
// with `num_typeA` suppliers each is built: the extension, the sheet sizes and
// that the path can be written. Creates nothing. Throws FileError.
void check_workbook_request(const std::filesystem::path& path, std::int64_t households, std::int64_t num_typeA);

// Writes the network workbook at `path` through a temporary file in the same
// folder (also the writer's folder for its own scratch files, so big sheets
// use disk, not memory), renamed over `path` once the workbook is complete.
// Throws FileError; nothing is written when a check fails.
void write_network_workbook(const NetworkTables& tables, const std::filesystem::path& path);

// Writes the network workbook of `model` at `filename` (the name Python and
// the runner give this export).
void export_data(const MacroModel& model, const std::string& filename);

}  // namespace hm
