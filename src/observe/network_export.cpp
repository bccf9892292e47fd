#include "observe/network_export.hpp"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "observe/atomic_file.hpp"
#include "observe/run_identity.hpp"
#include "toolkit/number_text.hpp"

namespace hm {
namespace {

// A document property's text holds at most this many characters.
constexpr std::size_t kPropertyLimit = 255;
// The most bytes of the identity's JSON one cell of the run sheet holds.
constexpr std::size_t kRunSheetPiece = 32000;

// Gives the failures raised here one message form. As it does not return, the code after a failed
// test can rely on the test having passed.
[[noreturn]] void fail(const std::filesystem::path& path, const std::string& reason) {
  throw FileError("cannot write '" + path.string() + "': " + reason);
}

// A bare name such as "net.xlsx" has an empty parent, which names no folder, so "." stands in for
// it. "runs/net.xlsx" gives "runs".
std::filesystem::path folder_of(const std::filesystem::path& target) {
  std::filesystem::path parent = target.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// Closing the writer also frees it; a workbook abandoned after a failure is
// closed too, into the temporary file that is then removed.
struct WorkbookCloser {
  void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};
using WorkbookHandle = std::unique_ptr<lxw_workbook, WorkbookCloser>;

// One sheet of the workbook, created with its header in row 0, so data starts at row 1. The sheet
// belongs to the workbook and is freed with it. Path and layout are held by reference, so both
// must outlive the writer.
class SheetWriter {
 public:
  SheetWriter(lxw_workbook* workbook, const TableLayout& table, const std::filesystem::path& path)
      : path_(path), table_(table) {
    sheet_ = workbook_add_worksheet(workbook, table.name);
    if (!sheet_) {
      fail(path_, std::string("the writer could not start sheet '") + table.name +
                      "' (no memory, or no scratch file in folder '" + folder_of(path_).string() + "')");
    }
    check(worksheet_write_string(sheet_, 0, 0, table.first_column, nullptr));
    check(worksheet_write_string(sheet_, 0, 1, table.second_column, nullptr));
  }

  void id(lxw_row_t row, lxw_col_t col, std::uint32_t value) {
    // A double holds every 32-bit whole number exactly, so no id is changed by the cast.
    check(worksheet_write_number(sheet_, row, col, static_cast<double>(value), nullptr));
  }

  // A real that is not finite has no number form in the file format; it is
  // kept visible as its text ("nan", "inf", "-inf") instead.
  void money(lxw_row_t row, lxw_col_t col, double value) {
    if (std::isfinite(value)) {
      check(worksheet_write_number(sheet_, row, col, value, nullptr));
    } else {
      check(worksheet_write_string(sheet_, row, col, number_text(value).c_str(), nullptr));
    }
  }

 private:
  void check(lxw_error status) const {
    if (status != LXW_NO_ERROR) {
      fail(path_, std::string("writing sheet '") + table_.name + "' failed: " + lxw_strerror(status));
    }
  }

  const std::filesystem::path& path_;
  const TableLayout& table_;
  lxw_worksheet* sheet_ = nullptr;
};

void write_link_sheet(lxw_workbook* workbook, const TableLayout& table, const std::vector<LinkRow>& rows,
                      const std::filesystem::path& path) {
  SheetWriter sheet(workbook, table, path);
  // Rows must be written in ascending order: in the constant-memory mode chosen in
  // write_network_workbook, the library lets go of a row once a later one is begun. Both cells of
  // a row are therefore written before `row` moves on.
  lxw_row_t row = 1;
  for (const LinkRow& link : rows) {
    sheet.id(row, 0, link.first);
    sheet.id(row, 1, link.second);
    ++row;
  }
}

void write_liquidity_sheet(lxw_workbook* workbook, const std::vector<LiquidityRow>& rows,
                           const std::filesystem::path& path) {
  SheetWriter sheet(workbook, kLiquidityTable, path);
  lxw_row_t row = 1;
  for (const LiquidityRow& entry : rows) {
    sheet.id(row, 0, entry.household);
    sheet.money(row, 1, entry.money);
    ++row;
  }
}

}  // namespace

NetworkTables gather_network_tables(const MacroModel& model) {
  NetworkTables tables;
  tables.run = run_identity(model);
  tables.liquidity.reserve(model.Household_list.size());
  // The links are counted first so that each vector is allocated once. Three households with two
  // suppliers each reserve six supplier rows.
  std::size_t supplier_links = 0;
  std::size_t employment_links = 0;
  for (const Household& household : model.Household_list) supplier_links += household.connections_typeA.size();
  for (const Firm& firm : model.Firm_list) employment_links += firm.connections_typeB.size();
  tables.supplier_links.reserve(supplier_links);
  tables.employment_links.reserve(employment_links);

  for (const Household& household : model.Household_list) {
    tables.liquidity.push_back({household.unique_id, household.m});
    for (FirmIndex firm : household.connections_typeA) {
      // connections_typeA holds firm indexes, which must be turned into firm ids here.
      // connections_typeB below already holds household ids and is stored as it is.
      tables.supplier_links.push_back({household.unique_id, model.firm_id(firm)});
    }
  }
  for (const Firm& firm : model.Firm_list) {
    // The firm comes first here and the household second, the reverse of the supplier rows, to
    // match the column names of kEmploymentTable.
    for (HouseholdId household : firm.connections_typeB) tables.employment_links.push_back({firm.unique_id, household});
  }
  return tables;
}

void check_workbook_extension(const std::filesystem::path& path) {
  static constexpr std::array<std::string_view, 5> kOtherFormats = {".xls", ".xlsm", ".xlsb", ".ods", ".csv"};
  std::string extension = path.extension().string();
  // std::tolower is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char first.
  for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (std::string_view other : kOtherFormats) {
    // Only the last extension counts, and it must match in full: "net.csv.xlsx", "net.xlsx" and
    // "net" pass, while "net.XLS" is refused. The message quotes the extension as it was typed.
    if (extension == other) {
      fail(path, "the extension '" + path.extension().string() +
                     "' names another format; the network workbook is an .xlsx file (use a path ending in "
                     ".xlsx, or the CSV export for CSV files)");
    }
  }
}

void check_sheet_fits(const std::filesystem::path& path, const TableLayout& table, std::uint64_t data_rows) {
  // The header takes one of the rows, so equality is already too many: 1048575 data rows fit,
  // 1048576 do not.
  if (data_rows >= kSheetRowLimit) {
    fail(path, std::string("sheet '") + table.name + "' would need " + std::to_string(data_rows) +
                   " rows plus its header, more than the " + std::to_string(kSheetRowLimit) +
                   " rows an .xlsx sheet holds; use the CSV export (household-run --export-csv DIR) "
                   "for a model this large");
  }
}

void check_workbook_request(const std::filesystem::path& path, std::int64_t households, std::int64_t num_typeA) {
  check_workbook_extension(path);
  // A negative count becomes 0, because a direct cast would wrap it to a number near 2^64 and
  // report an absurd sheet size.
  const auto h = static_cast<std::uint64_t>(households < 0 ? 0 : households);
  const auto k = static_cast<std::uint64_t>(num_typeA < 0 ? 0 : num_typeA);
  // Both are below 2^32 in any model that can be built, so the product is exact.
  check_sheet_fits(path, kSupplierTable, h * k);
  // Employment is checked as one row per household. The supplier sheet is usually the tightest:
  // 150000 households with 7 suppliers each need 1050000 rows and are refused, though their other
  // sheets would fit.
  check_sheet_fits(path, kEmploymentTable, h);
  check_sheet_fits(path, kLiquidityTable, h);
  check_writable(path);
}

namespace {

// The run that made the workbook, as custom document properties (File >
// Properties in a spreadsheet program; docProps/custom.xml in the file): the
// version, the entropy seed, the month, every parameter under its own name,
// "household-model run" (the identity's summary line, which names its
// variants, interventions and an unverified origin, and where the whole
// identity is), and the command that remakes the run when it fits a
// property's 255 characters.
void write_run_properties(lxw_workbook* workbook, const RunIdentity& run, const std::filesystem::path& path) {
  const auto check = [&](lxw_error status) {
    if (status != LXW_NO_ERROR)
      fail(path, std::string("the run identity could not be recorded: ") + lxw_strerror(status));
  };
  std::string summary =
      run_identity_summary(run) + "; the whole identity: hidden sheet '" + kRunSheetName + "', column A (JSON)";
  if (summary.size() > kPropertyLimit) summary = run_identity_summary(run).substr(0, kPropertyLimit);
  check(workbook_set_custom_property_string(workbook, "household-model run", summary.c_str()));
  check(workbook_set_custom_property_string(workbook, "household-model version", run.version.c_str()));
  check(workbook_set_custom_property_string(workbook, "entropy_seed", run.entropy_seed.c_str()));
  check(workbook_set_custom_property_number(workbook, "entropy_drawn", static_cast<double>(run.entropy_drawn)));
  check(workbook_set_custom_property_number(workbook, "month", static_cast<double>(run.month)));
  for (const ParameterInfo& info : parameter_table()) {
    if (info.kind == ParameterKind::whole) {
      // Whole numbers as text: a property's number is a double, which cannot hold every 64-bit value.
      check(workbook_set_custom_property_string(workbook, info.name, parameter_text(run.params, info).c_str()));
    } else {
      check(workbook_set_custom_property_number(workbook, info.name, run.params.*(info.real)));
    }
  }
  const std::string command = reproduce_command(run);
  if (!command.empty() && command.size() <= kPropertyLimit) {
    check(workbook_set_custom_property_string(workbook, "reproduce", command.c_str()));
  }
}

// The whole identity, which properties are too short for: its JSON text in
// column A of a hidden sheet, in pieces of at most kRunSheetPiece bytes (a
// cell holds 32,767 characters), cut only before an ASCII byte so that each
// piece is whole UTF-8; joined in row order they are the JSON.
void write_run_sheet(lxw_workbook* workbook, const RunIdentity& run, const std::filesystem::path& path) {
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, kRunSheetName);
  if (!sheet) fail(path, std::string("the writer could not start sheet '") + kRunSheetName + "'");
  const std::string json = run_identity_json(run);
  lxw_row_t row = 0;
  for (std::size_t at = 0; at < json.size(); ++row) {
    std::size_t end = std::min(json.size(), at + kRunSheetPiece);
    while (end < json.size() && end > at + 1 && (static_cast<unsigned char>(json[end]) & 0x80) != 0) --end;
    const std::string piece = json.substr(at, end - at);
    if (worksheet_write_string(sheet, row, 0, piece.c_str(), nullptr) != LXW_NO_ERROR) {
      fail(path, "the run identity could not be recorded in sheet '" + std::string(kRunSheetName) + "'");
    }
    at = end;
  }
  worksheet_hide(sheet);
}

}  // namespace

void write_network_workbook(const NetworkTables& tables, const std::filesystem::path& path) {
  check_workbook_extension(path);
  check_sheet_fits(path, kSupplierTable, tables.supplier_links.size());
  check_sheet_fits(path, kEmploymentTable, tables.employment_links.size());
  check_sheet_fits(path, kLiquidityTable, tables.liquidity.size());

  AtomicFile file(path);
  std::string scratch_folder = folder_of(path).string();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = scratch_folder.data();
  options.use_zip64 = LXW_FALSE;
  WorkbookHandle workbook(workbook_new_opt(file.temp_path().c_str(), &options));
  if (!workbook) fail(path, "the workbook writer could not start (out of memory)");

  write_link_sheet(workbook.get(), kSupplierTable, tables.supplier_links, path);
  write_link_sheet(workbook.get(), kEmploymentTable, tables.employment_links, path);
  write_liquidity_sheet(workbook.get(), tables.liquidity, path);
  if (tables.run) {
    write_run_sheet(workbook.get(), *tables.run, path);
    write_run_properties(workbook.get(), *tables.run, path);
  }

  const lxw_error status = workbook_close(workbook.release());
  if (status != LXW_NO_ERROR) fail(path, std::string("the workbook could not be completed: ") + lxw_strerror(status));
  file.commit();
}

void export_data(const MacroModel& model, const std::string& filename) {
  write_network_workbook(gather_network_tables(model), std::filesystem::path(filename));
}

}  // namespace hm
