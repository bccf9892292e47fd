// The network workbook, read back with openpyxl and compared cell by cell
// with the model; its refusals and failures, which must leave the target as it was.
#include "observe/network_export.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "export_test_support.hpp"
#include "observe/atomic_file.hpp"
#include "observe/run_identity.hpp"
#include "observe/state_json.hpp"
#include "toolkit/number_text.hpp"

namespace hm {
namespace {

using namespace export_test;

// Tests that read cells back start with this check, because the read-back script needs openpyxl.
// In those, expected_workbook() builds the rows from the model, read_workbooks() turns the
// script's output into DumpedWorkbook values, and expect_workbook_matches() compares the two. The
// tests of refusals, limits and failed writes look only at errors and at the folder's content, so
// they go without it.
#define REQUIRE_OPENPYXL() HM_NEED_PYTHON_MODULE("openpyxl", "python3-openpyxl")

// ---- What the workbook should hold, built from the model's fields directly.

struct ExpectedCell {
  // The kind tells cell_matches() which one of the fields below counts; the others keep their
  // defaults.
  enum class Kind { text, id, money } kind;
  std::string text;
  std::uint32_t id = 0;
  double money = 0.0;
};

// These three helpers fill ExpectedCell by position, so a change in the order of its fields must
// be carried over here.
ExpectedCell text_cell(const char* text) { return {ExpectedCell::Kind::text, text}; }
ExpectedCell id_cell(std::uint32_t id) { return {ExpectedCell::Kind::id, {}, id}; }
ExpectedCell money_cell(double money) { return {ExpectedCell::Kind::money, {}, 0, money}; }

struct ExpectedSheet {
  std::string name;
  // Because the header is row 0, rows.size() compares directly with the sheet's row count, and the
  // number of data rows is rows.size() - 1.
  std::vector<std::array<ExpectedCell, 2>> rows;  // header included
};

// Row order is part of the expectation: owners in the order of the model's list, and within each
// owner the links in the order of its own list. Nothing is sorted, so a writer that sorted by id
// would fail the case with reversed lists.
std::vector<ExpectedSheet> expected_workbook(const MacroModel& model) {
  ExpectedSheet suppliers{"Type_A_Connections", {{text_cell("Household"), text_cell("Firm")}}};
  ExpectedSheet employment{"Type_B_Connections", {{text_cell("Firm"), text_cell("Household")}}};
  ExpectedSheet liquidity{"Household_Liquidity", {{text_cell("Household"), text_cell("Liquidity")}}};
  for (const Household& household : model.Household_list) {
    for (FirmIndex firm : household.connections_typeA) {
      // A link is a position in Firm_list, not an id, so it is resolved to the firm's unique_id
      // before it is compared. The employment rows below do the same through Household_list.
      suppliers.rows.push_back({id_cell(household.unique_id), id_cell(model.Firm_list[firm].unique_id)});
    }
    liquidity.rows.push_back({id_cell(household.unique_id), money_cell(household.m)});
  }
  for (const Firm& firm : model.Firm_list) {
    for (HouseholdId household : firm.connections_typeB) {
      employment.rows.push_back({id_cell(firm.unique_id), id_cell(model.Household_list[household].unique_id)});
    }
  }
  return {suppliers, employment, liquidity};
}

// The writer stores reals with 16 significant digits; a cell holds either the
// money itself or that rounding of it.
double sixteen_digits(double x) {
  // Sixteen digits do not identify every double: 0.30000000000000004 prints as 0.3 and reads back
  // as the neighbouring double 0.3. Comparing with the exact value alone would therefore reject a
  // correctly written cell.
  char text[64];
  std::snprintf(text, sizeof(text), "%.16g", x);
  return std::strtod(text, nullptr);
}

::testing::AssertionResult cell_matches(const std::string& actual, const ExpectedCell& expected) {
  // A dumped cell carries its type as a prefix, "s:" for text and "n:" for a number, so an id
  // stored as text does not pass as a whole number.
  switch (expected.kind) {
    case ExpectedCell::Kind::text:
      if (actual == "s:" + expected.text) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "cell " << actual << ", expected text " << expected.text;
    case ExpectedCell::Kind::id:
      if (actual == "n:" + std::to_string(expected.id)) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "cell " << actual << ", expected whole number " << expected.id;
    case ExpectedCell::Kind::money: {
      // NaN and the infinities are expected as text in number_text()'s spelling. They are split
      // off first because NaN equals nothing, itself included, and the numeric comparison below
      // could not accept it.
      if (!std::isfinite(expected.money)) {
        if (actual == "s:" + number_text(expected.money)) return ::testing::AssertionSuccess();
      } else if (actual.rfind("n:", 0) == 0) {
        // The + 2 steps over the "n:" prefix.
        const double value = std::strtod(actual.c_str() + 2, nullptr);
        if (value == expected.money || value == sixteen_digits(expected.money)) return ::testing::AssertionSuccess();
      }
      return ::testing::AssertionFailure() << "cell " << actual << ", expected money " << number_text(expected.money);
    }
  }
  return ::testing::AssertionFailure() << "unknown cell kind";
}

// ---- What the workbook does hold, as openpyxl reads it.

struct DumpedSheet {
  std::string name;
  std::size_t max_row = 0;
  std::size_t max_column = 0;
  // Cells keep their "s:" or "n:" prefix here; cell_matches() and column_a() interpret it.
  std::vector<std::vector<std::string>> rows;
};

struct DumpedWorkbook {
  std::vector<std::string> sheet_names;
  std::vector<std::string> hidden;
  std::map<std::string, std::string> properties;
  std::vector<DumpedSheet> sheets;
  // The text of column A of sheet `name`, row after row.
  std::string column_a(const std::string& name) const {
    // Text cells are joined with nothing between them, so a text split over several rows comes
    // back whole and can be compared byte for byte. Empty rows and cells that are not text are
    // skipped.
    std::string text;
    for (const DumpedSheet& sheet : sheets) {
      if (sheet.name != name) continue;
      for (const auto& row : sheet.rows) {
        if (!row.empty() && row[0].starts_with("s:")) text += row[0].substr(2);
      }
    }
    return text;
  }
};

// The first field of each line says what it is. Lines about the whole workbook count only until
// the first sheet line; after that, a line that is not a sheet header is a row of the latest
// sheet. Results keep the order of read_back()'s output, which callers index in step with their
// paths.
std::vector<DumpedWorkbook> read_workbooks(const std::vector<std::string>& paths) {
  std::vector<DumpedWorkbook> workbooks;
  for (auto& lines : read_back("read_workbook.py", paths)) {
    // The reference is good for this pass only, since the next emplace_back may move the vector's
    // elements.
    DumpedWorkbook& workbook = workbooks.emplace_back();
    for (auto& line : lines) {
      if (line[0] == "sheets") {
        workbook.sheet_names.assign(line.begin() + 1, line.end());
      } else if (line[0] == "hidden" && workbook.sheets.empty() && line.size() == 2) {
        workbook.hidden.push_back(line[1]);
      } else if (line[0] == "property" && workbook.sheets.empty() && line.size() >= 2) {
        // A property without a value is kept as an empty string, so it still counts as present.
        workbook.properties[line[1]] = line.size() > 2 ? line[2] : "";
      } else if (line[0] == "sheet" && line.size() == 4) {
        workbook.sheets.push_back({line[1], std::stoul(line[2]), std::stoul(line[3]), {}});
      } else if (!workbook.sheets.empty()) {
        // The line is a row of cells and is not used again, so it is moved rather than copied.
        workbook.sheets.back().rows.push_back(std::move(line));
      }
    }
  }
  return workbooks;
}

// The ASSERT checks leave only this function, not the calling test, and they guard the indexing
// that follows them. Sheets are paired by position, so their order matters as well as their names.
void expect_workbook_matches(const DumpedWorkbook& actual, const MacroModel& model) {
  const std::vector<ExpectedSheet> expected = expected_workbook(model);
  ASSERT_EQ(actual.sheet_names,
            (std::vector<std::string>{"Type_A_Connections", "Type_B_Connections", "Household_Liquidity", "run"}));
  // The run's whole identity, in the hidden sheet after the tables.
  EXPECT_EQ(actual.hidden, std::vector<std::string>{"run"});
  EXPECT_EQ(actual.column_a("run"), run_identity_json(run_identity(model)));
  EXPECT_EQ(actual.properties.at("household-model run"),
            run_identity_summary(run_identity(model)) + "; the whole identity: hidden sheet 'run', column A (JSON)");
  // The extra sheet is "run", which has no entry in expected and was checked above through
  // column_a().
  ASSERT_EQ(actual.sheets.size(), expected.size() + 1);
  for (std::size_t s = 0; s < expected.size(); ++s) {
    const DumpedSheet& sheet = actual.sheets[s];
    SCOPED_TRACE("sheet " + expected[s].name);
    EXPECT_EQ(sheet.max_column, 2u);  // no index column, nothing beside the table
    EXPECT_EQ(sheet.max_row, expected[s].rows.size());
    // Equal row counts are required before the loop, which uses r to index both tables.
    ASSERT_EQ(sheet.rows.size(), expected[s].rows.size());
    // Reporting stops after about five bad cells per sheet, so a shifted table does not flood the
    // log. The count is tested between rows, so a sheet with four failures can still end with six.
    int failures = 0;
    for (std::size_t r = 0; r < sheet.rows.size() && failures < 5; ++r) {
      const auto& row = sheet.rows[r];
      // A row of another width is reported and skipped, because the comparison below reads exactly
      // two cells.
      if (row.size() != 2) {
        ADD_FAILURE() << "row " << r + 1 << " has " << row.size() << " cells";
        ++failures;
        continue;
      }
      for (std::size_t c = 0; c < 2; ++c) {
        auto match = cell_matches(row[c], expected[s].rows[r][c]);
        if (!match) {
          ADD_FAILURE() << "row " << r + 1 << " column " << c + 1 << ": " << match.message();
          ++failures;
        }
      }
    }
  }
}

// Counts the households' own employed flags, giving a figure for the employment table that does
// not come from the firms' link lists.
std::size_t employed_count(const MacroModel& model) {
  std::size_t count = 0;
  for (const auto& household : model.Household_list) count += household.employed ? 1 : 0;
  return count;
}

// ---- Tests.

struct WorkbookCase {
  // The name is also used as the case's folder name, so it must be unique among the cases.
  const char* name;
  std::function<std::unique_ptr<MacroModel>()> build;
  std::optional<std::size_t> employment_rows;  // checked when set
};

TEST(NetworkWorkbook, EveryCellMatchesTheModel) {
  REQUIRE_OPENPYXL();
  // With 40 households of 3 suppliers each, the supplier table has 120 data rows plus its header.
  const ModelSize small{40, 6, 3};
  const std::vector<WorkbookCase> cases = {
      {"right after construction", [&] { return make_model(small); }, 40},
      {"after twelve months", [&] { return make_model(small, 12); }, std::nullopt},
      {"nobody employed",
       [&] {
         auto model = make_model(small, 2);
         unemploy_everyone(*model);
         return model;
       },
       0},
      {"links not in id order",
       [&] {
         // Rows follow each list's order, not the ids: reversed lists must show reversed.
         auto model = make_model(small, 3);
         for (auto& household : model->Household_list) {
           std::reverse(household.connections_typeA.begin(), household.connections_typeA.end());
         }
         for (auto& firm : model->Firm_list) {
           // The links are copied out, reversed as a plain vector and put back as a new LinkList.
           auto workers = firm.connections_typeB.to_vector();
           std::reverse(workers.begin(), workers.end());
           firm.connections_typeB = LinkList(std::move(workers));
         }
         return model;
       },
       std::nullopt},
      {"one household",
       [] {
         return make_model({1, 2, 1});
       },
       1},
      {"money at the edges of the number format",
       [&] {
         auto model = make_model(small);
         const double values[] = {3.0,
                                  0.1,
                                  -2.5,
                                  1e-05,
                                  0.30000000000000004,
                                  1e300,
                                  5e-324,
                                  0.0,
                                  -0.0,
                                  123456789.125,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
         std::size_t i = 0;
         // The values go to the first 13 households and the other 27 keep their own money. The
         // model must have at least as many households as there are values, since the index is not
         // checked.
         for (double value : values) model->Household_list[i++].m = value;
         return model;
       },
       40},
  };
  ScratchFolder folder;
  // The models stay alive until the end, so that a single read_workbooks() call can read all the
  // files and each can still be compared with its model.
  std::vector<std::unique_ptr<MacroModel>> models;
  std::vector<std::string> paths;
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    std::filesystem::create_directory(folder / test_case.name);
    auto& model = models.emplace_back(test_case.build());
    // The saved state is compared as text before and after the export, so a change to anything
    // state_json() writes shows up.
    const std::string before = state_json(*model);
    export_data(*model, paths.emplace_back((folder / test_case.name / "net.xlsx").string()));

    EXPECT_EQ(state_json(*model), before) << "the export changed the model";
    const auto expected = expected_workbook(*model);
    // These counts check the expectation, not the file: if expected_workbook() lost rows, the
    // comparison further down could agree with a workbook that lost the same ones.
    EXPECT_EQ(expected[0].rows.size() - 1, model->Household_list.size() * static_cast<std::size_t>(model->num_typeA));
    EXPECT_EQ(expected[1].rows.size() - 1, employed_count(*model));
    if (test_case.employment_rows) {
      EXPECT_EQ(expected[1].rows.size() - 1, *test_case.employment_rows);
    }
    EXPECT_EQ(expected[2].rows.size() - 1, model->Household_list.size());
  }
  // Nothing but the workbooks is left: no temporary or scratch files.
  EXPECT_EQ(folder.snapshot().size(), 2 * cases.size());
  const auto workbooks = read_workbooks(paths);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    expect_workbook_matches(workbooks[i], *models[i]);
  }
}

TEST(NetworkWorkbook, SecondExportToOnePathLeavesOnlyTheSecondWorkbook) {
  REQUIRE_OPENPYXL();
  ScratchFolder folder;
  const std::string path = (folder / "net.xlsx").string();
  // The larger model goes first, 300 supplier rows against 10, so that anything left over from the
  // first workbook would show in the second.
  auto large = make_model({60, 8, 5}, 2);
  auto small = make_model({5, 3, 2}, 1);
  export_data(*large, path);
  export_data(*small, path);
  EXPECT_EQ(folder.snapshot().size(), 1u);
  expect_workbook_matches(read_workbooks({path}).at(0), *small);
}

// The refused names show that case does not matter. The accepted ones show that only the last
// extension counts: "net.xls.xlsx" passes, and so do an unknown extension and none at all.
TEST(NetworkWorkbook, RefusesExtensionsOfOtherFormatsAndWritesAnyOtherPathAsGiven) {
  auto model = make_model({10, 4, 2});
  for (const char* name : {"net.xls", "net.XLS", "net.xlsm", "net.Xlsb", "net.ods", "net.csv", "net.CSV"}) {
    SCOPED_TRACE(name);
    ScratchFolder folder;
    const std::string path = (folder / name).string();
    try {
      export_data(*model, path);
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find(".xlsx"), std::string::npos) << message;
    }
    EXPECT_TRUE(folder.snapshot().empty());
  }
  for (const char* name : {"net.XLSX", "network", "net.xls.xlsx", "net.xlsx.old", "net.xlsxx"}) {
    SCOPED_TRACE(name);
    ScratchFolder folder;
    export_data(*model, (folder / name).string());
    const auto files = folder.snapshot();
    ASSERT_EQ(files.size(), 1u);
    // The file keeps the very name it was given; no ".xlsx" is added to "network".
    EXPECT_EQ(files.begin()->first, name);
    // The length is given explicitly so that the literal is compared as exactly four bytes, the
    // signature that begins a zip entry.
    EXPECT_EQ(files.begin()->second.substr(0, 4), std::string("PK\x03\x04", 4)) << "not a zip container";
  }
}

TEST(NetworkWorkbook, UnwritablePathsAreRefusedWithPathAndReason) {
  auto model = make_model({10, 4, 2});
  struct Case {
    const char* name;
    // Sets up the obstacle inside the fresh folder and returns the path to export to.
    std::function<std::filesystem::path(const ScratchFolder&)> prepare;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"missing folder", [](const ScratchFolder& f) { return f / "missing" / "net.xlsx"; }, "does not exist"},
      {"a folder in its place",
       [](const ScratchFolder& f) {
         std::filesystem::create_directory(f / "net.xlsx");
         return f / "net.xlsx";
       },
       "is a folder"},
      {"a file where the folder should be",
       [](const ScratchFolder& f) {
         write_bytes(f / "plain", "x");
         return f / "plain" / "net.xlsx";
       },
       "is not a folder"},
      {"empty path", [](const ScratchFolder&) { return std::filesystem::path(); }, "empty"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    ScratchFolder folder;
    const std::filesystem::path path = test_case.prepare(folder);
    // Taken after prepare(), so the obstacle itself belongs to the state that must stay unchanged.
    const auto before = folder.snapshot();
    try {
      export_data(*model, path.string());
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      const std::string message = error.what();
      // The quotes make this check work for the empty path too, where the message must contain ''.
      EXPECT_NE(message.find("'" + path.string() + "'"), std::string::npos) << message;
      EXPECT_NE(message.find(test_case.reason), std::string::npos) << message;
    }
    EXPECT_EQ(folder.snapshot(), before);
  }
}

// A model just past the sheet size limit is refused before anything is
// written, and a good workbook already at the path is kept.
TEST(NetworkWorkbook, ModelPastTheSheetRowLimitIsRefused) {
  // 262144 x 4 = 1048576 supplier rows, plus the header: one row too many.
  auto model = make_model({262144, 5, 4});
  ScratchFolder folder;
  export_data(*make_model({5, 3, 2}), (folder / "net.xlsx").string());
  const auto before = folder.snapshot();
  try {
    export_data(*model, (folder / "net.xlsx").string());
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    const std::string message = error.what();
    // The message must name the sheet that is too long, give the number 1048576 and mention CSV.
    for (const char* part : {"Type_A_Connections", "1048576", "CSV"}) {
      EXPECT_NE(message.find(part), std::string::npos) << message;
    }
  }
  EXPECT_EQ(folder.snapshot(), before);
}

// The limit counts the header: 1048575 data rows fill a sheet exactly.
// (Writing such a sheet takes seconds, so the boundary is checked here and
// the full write was checked by hand.)
TEST(NetworkWorkbook, SheetRowLimitCountsTheHeader) {
  const std::filesystem::path path = "net.xlsx";
  EXPECT_NO_THROW(check_sheet_fits(path, kEmploymentTable, kSheetRowLimit - 1));
  EXPECT_THROW(check_sheet_fits(path, kEmploymentTable, kSheetRowLimit), FileError);
}

TEST(NetworkWorkbook, RequestChecksRefuseWhatCannotBeWrittenBeforeAModelIsBuilt) {
  ScratchFolder folder;
  const std::filesystem::path path = folder / "net.xlsx";
  // 349525 x 3 = 1048575 data rows, which with the header fill the sheet exactly; 262144 x 4 on
  // the next line is one row more.
  EXPECT_NO_THROW(check_workbook_request(path, 349525, 3));
  EXPECT_THROW(check_workbook_request(path, 262144, 4), FileError);
  // The product is close to 2^64 and does not fit a signed 64-bit integer. Wrapped around, it
  // would be -8589934591 and seem to fit, so the check must refuse it without relying on a plain
  // multiplication.
  EXPECT_THROW(check_workbook_request(path, 4294967295LL, 4294967295LL), FileError);
  EXPECT_THROW(check_workbook_request(folder / "net.ods", 10, 2), FileError);
  EXPECT_THROW(check_workbook_request(folder / "missing" / "net.xlsx", 10, 2), FileError);
  EXPECT_TRUE(folder.snapshot().empty());
}

// The file system refuses to let any file grow past a few KiB, so the writer
// fails part way through; the good workbook already at the path survives.
TEST(NetworkWorkbookDeathTest, WriteFailingPartWayLeavesTheExistingWorkbook) {
  ScratchFolder folder;
  const std::string path = (folder / "net.xlsx").string();
  export_data(*make_model({5, 3, 2}), path);
  const auto before = folder.snapshot();
  // 3000 households with 7 suppliers each give 21000 rows in the first table alone, far more than
  // fits under the 8192-byte limit set below.
  auto model = make_model({3000, 20, 7});
  // EXPECT_EXIT runs this in a child process, so the ignored signal and the lowered limit do not
  // reach the other tests.
  auto export_with_small_file_limit = [&] {
    // By default SIGXFSZ kills the process at the limit. Ignored, it lets the write fail with an
    // error that the exporter can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{8192, 8192};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      export_data(*model, path);
    } catch (const FileError& error) {
      // EXPECT_EXIT matches its pattern against the child's stderr, so the message has to be
      // printed there.
      std::fprintf(stderr, "%s\n", error.what());
      std::_Exit(0);
    }
    // Reached when the export reports no error; the exit code 1 then fails the test.
    std::_Exit(1);
  };
  EXPECT_EXIT(export_with_small_file_limit(), ::testing::ExitedWithCode(0), "cannot write '.*net\\.xlsx'");
  // The snapshot covers names and contents, so a temporary file left behind would fail this as
  // well as a damaged workbook.
  EXPECT_EQ(folder.snapshot(), before);
}

TEST(NetworkWorkbook, ALongScheduleIsRecordedWholeWhereNoPropertyHoldsIt) {
  REQUIRE_OPENPYXL();
  // Twelve interventions, variants and a value past 255 characters of command.
  auto model = make_model({30, 5, 2});
  std::vector<Intervention> schedule;
  for (int month = 1; month <= 12; ++month) {
    schedule.push_back(parse_intervention(std::to_string(month) + ":household_money+=" + std::to_string(month)));
  }
  // The schedule is set before the first step, so that all twelve months, 1 to 12, are still
  // ahead.
  model->schedule_interventions(schedule);
  NullSink quiet;
  ScopedLines capture(model->streams(), quiet);
  for (int i = 0; i < 12; ++i) model->step();
  // Taken after the last step, with no step between it and the export, so both describe the same
  // run.
  const RunIdentity identity = run_identity(*model);
  // Makes sure the premise holds: with a command of 255 characters or fewer, the missing property
  // checked below would prove nothing.
  ASSERT_GT(reproduce_command(identity).size(), 255u);

  ScratchFolder folder;
  const std::string path = (folder / "net.xlsx").string();
  export_data(*model, path);
  const DumpedWorkbook workbook = read_workbooks({path}).at(0);
  const std::string json = workbook.column_a("run");
  EXPECT_EQ(json, run_identity_json(identity));
  const auto parsed = nlohmann::json::parse(json);
  EXPECT_EQ(parsed["interventions"].size(), 12u);
  EXPECT_EQ(parsed["reproduce"], reproduce_command(identity));
  EXPECT_EQ(workbook.properties.count("reproduce"), 0u);  // too long for a property
  EXPECT_NE(workbook.properties.at("household-model run").find("12 interventions"), std::string::npos);
}

}  // namespace
}  // namespace hm
