// The stylised facts: the sweep file's "facts" field (and that it changes no
// run), the facts of hand-made runs with known answers (a Phillips curve of
// exactly -1, trends judged against their level, a measure the sweep does
// not record, runs without a value, one run without an interval), and
// household-sweep writing facts.csv and its report section for "facts",
// --facts and --summarise DIR --facts, and nothing new without them.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "sweep/analysis/stylised_facts.hpp"
#include "sweep/analysis/sweep_summary.hpp"
#include "sweep/design/sweep_file.hpp"
#include "sweep/sweep_main.hpp"
#include "sweep_test_support.hpp"

namespace hm {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

std::string with_facts(const std::string& facts) {
  return R"({"steps": 10, "replicates": 2)" + (facts.empty() ? std::string() : R"(, "facts": )" + facts) + "}";
}

TEST(FactsField, GivesTheBurnInOrIsRefusedNamingWhy) {
  EXPECT_EQ(parse_sweep(with_facts("true")).facts->burn_in, 5);  // half the run
  EXPECT_EQ(parse_sweep(with_facts(R"({"burn_in": 0})")).facts->burn_in, 0);
  EXPECT_EQ(parse_sweep(with_facts(R"({"burn_in": 9})")).facts->burn_in, 9);
  EXPECT_EQ(parse_sweep(with_facts("{}")).facts->burn_in, 5);
  EXPECT_FALSE(parse_sweep(with_facts("false")).facts);
  EXPECT_FALSE(parse_sweep(with_facts("")).facts);
  const std::pair<const char*, const char*> refused[] = {
      {"1", "facts: must be true, false or {\"burn_in\": B}, got 1"},
      {"\"yes\"", "facts: must be true, false or {\"burn_in\": B}"},
      {R"({"burn_in": 10})", "facts.burn_in: must be below steps (10), got 10"},
      {R"({"burn_in": -1})", "facts.burn_in:"},
      {R"({"burn_in": 2.5})", "facts.burn_in:"},
      {R"({"lag": 1})", "facts.lag: unknown field (facts have burn_in)"},
  };
  for (const auto& [facts, message] : refused) {
    try {
      parse_sweep(with_facts(facts));
      ADD_FAILURE() << facts << " was accepted";
    } catch (const SweepError& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << facts << ": " << error.what();
    }
  }
}

TEST(FactsField, IsRecordedButIsNoPartOfWhatTheRunsAre) {
  const Sweep with = parse_sweep(with_facts(R"({"burn_in": 3})"));
  const Sweep without = parse_sweep(with_facts(""));
  EXPECT_EQ(sweep_difference(with, without), "");
  const std::string canonical = canonical_sweep_json(with);
  EXPECT_NE(canonical.find("\"facts\": {\n    \"burn_in\": 3\n  }"), std::string::npos) << canonical;
  EXPECT_EQ(parse_sweep(canonical).facts->burn_in, 3);
  EXPECT_EQ(canonical_sweep_json(without).find("facts"), std::string::npos);
}

// Two points (delta 0.01 and 0.02), eight months, the series below; each
// run's months given by `month(point, replicate, step)` in series order.
const std::vector<std::string> kSeries = {"Employment Rate", "Mean Wage", "Mean Price", "household_money_gini"};

SummaryBuilder known_runs(int replicates_at_second_point) {
  const Sweep sweep = parse_sweep(R"({"steps": 8, "replicates": 3, "grid": {"delta": [0.01, 0.02]},
    "series": ["Employment Rate", "Mean Wage", "Mean Price"], "measures": ["household_money_gini"]})");
  SummaryShape shape = summary_shape(sweep);
  EXPECT_EQ(shape.series, kSeries);
  SummaryBuilder builder(shape);
  std::int64_t run = 0;
  for (std::size_t point = 0; point < 2; ++point) {
    const int replicates = point == 0 ? 3 : replicates_at_second_point;
    for (int replicate = 1; replicate <= replicates; ++replicate) {
      ++run;
      double wage = 1.0;
      for (std::int64_t step = 1; step <= 8; ++step) {
        // Wage inflation alternates with the step and the replicate; unemployment is 0.1 minus it, so that
        // their correlation is -1, except in replicate 3, whose unemployment never moves.
        const double inflation = 0.01 * static_cast<double>((step * replicate) % 3);
        wage *= 1.0 + inflation;
        const double unemployment = replicate == 3 ? 0.08 : 0.1 - inflation;
        // Prices rise by 0.1 a month from 1 at the first point, by 0.001 from 100 at the second.
        const double price =
            point == 0 ? 1.0 + 0.1 * static_cast<double>(step) : 100.0 + 0.001 * static_cast<double>(step);
        const double values[] = {1.0 - unemployment, wage, price, 0.9};
        builder.add_row(run, point, step, values);
      }
    }
  }
  return builder;
}

const FactRow& row_of(const FactsTable& table, std::size_t point, const std::string& fact) {
  for (const FactRow& row : table.rows) {
    if (row.point == point && fact_table()[row.fact].name == fact) return row;
  }
  throw std::runtime_error("no fact " + fact);
}

TEST(StylisedFacts, OfKnownRunsAreTheirFiguresWithVerdicts) {
  const FactsTable table = stylised_facts(known_runs(3), 4);
  ASSERT_EQ(table.rows.size(), 2 * fact_table().size());

  // Unemployment over months 5-8: runs 1 and 2 from their inflation, run 3 at 0.08.
  double sum = 0.0;
  for (int replicate = 1; replicate <= 3; ++replicate) {
    double run_sum = 0.0;
    for (int step = 5; step <= 8; ++step) {
      run_sum += replicate == 3 ? 0.08 : 0.1 - 0.01 * ((step * replicate) % 3);
    }
    sum += run_sum / 4.0;
  }
  const FactRow& mean = row_of(table, 0, "unemployment_mean");
  EXPECT_EQ(mean.cell.runs, 3);
  EXPECT_NEAR(mean.cell.mean, sum / 3.0, 1e-15);
  EXPECT_EQ(mean.meets, "yes");  // run means 0.0875, 0.09 and 0.08: an interval inside 0.02 to 0.15

  // A Phillips curve of -1 in the runs whose unemployment moves; the third has no correlation.
  const FactRow& phillips = row_of(table, 0, "phillips_correlation");
  EXPECT_EQ(phillips.cell.runs, 2);
  EXPECT_NEAR(phillips.cell.mean, -1.0, 1e-12);
  EXPECT_EQ(phillips.meets, "yes");
  EXPECT_EQ(phillips.note, "1 of 3 runs give no value (a constant series or too few months)");

  // Trends: 0.1 a month over four months is a quarter of a level near 1.65, so the price is not stationary;
  // 0.001 a month is far below a tenth of 100, though the interval (a single value) excludes 0.
  const FactRow& steep = row_of(table, 0, "price_slope");
  EXPECT_NEAR(steep.cell.mean, 0.1, 1e-12);
  EXPECT_EQ(steep.meets, "no");
  const FactRow& gentle = row_of(table, 1, "price_slope");
  EXPECT_NEAR(gentle.cell.mean, 0.001, 1e-12);
  EXPECT_GT(gentle.cell.ci_low, 0.0);
  EXPECT_EQ(gentle.meets, "yes");

  // A Gini of 0.9 in every month misses "< 0.7"; measures the sweep does not record say which to add.
  EXPECT_EQ(row_of(table, 0, "money_gini").meets, "no");
  EXPECT_DOUBLE_EQ(row_of(table, 0, "money_gini").cell.mean, 0.9);
  for (const char* fact : {"output_cycle_sd", "okun_correlation", "sold_to_production"}) {
    const FactRow& row = row_of(table, 1, fact);
    EXPECT_EQ(row.cell.runs, 0) << fact;
    EXPECT_EQ(row.meets, "") << fact;
    EXPECT_EQ(row.note, "needs the measure goods_sold: add it to \"measures\"") << fact;
  }
  EXPECT_EQ(row_of(table, 0, "beveridge_correlation").note,
            "needs the series \"Mean Open Positions\": keep it in \"series\"");

  // facts.csv: a row per point and fact, text fields quoted where they hold a comma.
  const auto lines = lines_of(facts_csv(table));
  ASSERT_EQ(lines.size(), 1 + table.rows.size());
  EXPECT_EQ(lines[0], "point,delta,fact,runs,mean,sd,ci_low,ci_high,min,max,expected,meets,series,note");
  EXPECT_EQ(lines[1].substr(0, 28), "1,0.01,unemployment_mean,3,0");
  bool quoted = false;
  for (const auto& line : lines) {
    quoted =
        quoted || line.find(",okun_correlation,0,,,,,,,< 0,,\"Employment Rate, goods_sold\",") != std::string::npos;
  }
  EXPECT_TRUE(quoted);
}

TEST(StylisedFacts, OneRunGivesNoIntervalAndABadBurnInIsRefused) {
  const FactsTable table = stylised_facts(known_runs(1), 0);
  const FactRow& mean = row_of(table, 1, "unemployment_mean");
  EXPECT_EQ(mean.cell.runs, 1);
  EXPECT_EQ(mean.meets, "");
  EXPECT_EQ(mean.note, "one run: no interval");
  const SummaryBuilder builder = known_runs(3);
  for (const std::int64_t burn_in : {-1, 8}) {
    EXPECT_THROW(stylised_facts(builder, burn_in), SummaryError) << burn_in;
  }
}

class FactsOfARealSweep : public ScratchFolder {
 protected:
  int sweep_quietly(std::vector<std::string> args) {
    ::testing::internal::CaptureStderr();
    const int status = household_sweep_main(args, "test-version");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << err;
    return status;
  }
  fs::path run(const std::string& name, const std::string& facts, std::vector<std::string> more = {}) {
    const fs::path file = root_ / (name + ".json");
    write_text(file, R"({"steps": 24, "base": {"init_households": 60, "init_firms": 12}, "replicates": 3,
      "entropy_seed": 4, "measures": "all")" +
                         facts + "}");
    const fs::path dir = root_ / name;
    std::vector<std::string> args = {file.string(), "--out", dir.string(), "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    sweep_quietly(args);
    return dir;
  }
};

TEST_F(FactsOfARealSweep, FactsCsvAndTheReportSectionComeOnlyWhenAskedFor) {
  const fs::path asked = run("asked", R"(, "facts": true)");
  const std::string facts = read_text(asked / "facts.csv");
  const auto lines = lines_of(facts);
  ASSERT_EQ(lines.size(), 1 + fact_table().size());
  EXPECT_EQ(lines[1].substr(0, 22), "1,unemployment_mean,3,");
  const std::string page = read_text(asked / "report.html");
  EXPECT_NE(page.find("<h2>Stylised facts after a burn-in of 12 months</h2>"), std::string::npos);
  EXPECT_NE(page.find("firms_without_workers_share"), std::string::npos);

  // Without facts: the same runs and summary, no facts.csv, no section, a record without "facts".
  const fs::path plain = run("plain", "");
  EXPECT_FALSE(fs::exists(plain / "facts.csv"));
  EXPECT_EQ(read_text(plain / "series.csv"), read_text(asked / "series.csv"));
  EXPECT_EQ(read_text(plain / "summary.csv"), read_text(asked / "summary.csv"));
  EXPECT_EQ(read_text(plain / "report.html").find("Stylised facts"), std::string::npos);
  EXPECT_EQ(read_text(plain / "sweep.json").find("\"facts\""), std::string::npos);

  // --summarise DIR --facts adds them to a folder as it stands, with the default burn-in; the record stays.
  sweep_quietly({"--summarise", plain.string(), "--facts"});
  EXPECT_EQ(read_text(plain / "facts.csv"), facts);
  EXPECT_EQ(read_text(plain / "sweep.json").find("\"facts\""), std::string::npos);

  // --facts on a sweep asks for them and records them.
  const fs::path flag = run("flag", "", {"--facts"});
  EXPECT_EQ(read_text(flag / "facts.csv"), facts);
  EXPECT_NE(read_text(flag / "sweep.json").find("\"facts\""), std::string::npos);
}

}  // namespace
}  // namespace hm
