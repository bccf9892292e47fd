// Rule variants in a sweep: "variants" in base and in points, a design column
// named "variants" written as the names joined by "+" (or "none"), the
// canonical form reads back equal, a grid cannot vary them, bad names are
// refused naming the field; a sweep without variants keeps its seeds; and a
// run with variants equals household-run --variant with its parameters and
// seeds; runs.csv carries each run's variants only when the sweep uses them,
// and the summary checks that column against sweep.json.
#include <gtest/gtest.h>

#include <string>

#include "sweep/analysis/folder_summary.hpp"
#include "sweep/design/run_plan.hpp"
#include "sweep/design/sweep_file.hpp"
#include "sweep/run/sweep_runner.hpp"
#include "sweep_test_support.hpp"

namespace hm {
namespace {

using namespace testing_support;

// All three points share delta 0.02, so only their variants tell them apart. The first point names
// none and inherits the base list, the second replaces that list with two names, and the third
// gives an empty list, which overrides the base and leaves no variants. The tests below rely on
// this order and on the single replicate, which makes run numbers and point numbers coincide.
constexpr const char* kVariantSweep = R"({
  "steps": 12, "replicates": 1, "entropy_seed": 5, "common_random_numbers": true,
  "base": {"init_households": 40, "init_firms": 8, "num_typeA": 3, "variants": ["monthly_demand"]},
  "points": [{"delta": 0.02},
             {"variants": ["vacancy_wages", "closing_vacancies"], "delta": 0.02},
             {"variants": [], "delta": 0.02}]})";

TEST(SweepVariants, BaseAndPointsSetTheRunsVariants) {
  const Sweep sweep = parse_sweep(kVariantSweep);
  EXPECT_EQ(variant_names(sweep.base.variants), std::vector<std::string>{"monthly_demand"});
  const auto columns = sweep.design_columns();
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_STREQ(columns[1].name(), "variants");
  EXPECT_EQ(columns[1].kind(), FactorKind::variants);
  const char* expected[] = {"monthly_demand", "closing_vacancies+vacancy_wages", "none"};
  for (std::int64_t point = 0; point < 3; ++point) {
    const PlannedRun run = plan_run(sweep, point + 1);
    EXPECT_EQ(variant_set_text(run.params.variants), expected[point]);
    EXPECT_EQ(columns[1].cell_text(run.design_values[1]), expected[point]);
  }
  // Under common random numbers every point's replicate has the same seeds.
  EXPECT_EQ(plan_run(sweep, 1).entropy_seed, plan_run(sweep, 2).entropy_seed);

  const Sweep again = parse_sweep(canonical_sweep_json(sweep));
  EXPECT_EQ(sweep_difference(sweep, again), "");
  EXPECT_EQ(canonical_sweep_json(again), canonical_sweep_json(sweep));
  std::string other = kVariantSweep;
  other.replace(other.find("[\"monthly_demand\"]"), 18, "[\"unit_labour_cost\"]");
  EXPECT_EQ(sweep_difference(sweep, parse_sweep(other)), "base.variants (monthly_demand there, unit_labour_cost here)");
}

TEST(SweepVariants, PlainSweepKeepsItsSeedsAndPointsDifferingOnlyInVariantsDiffer) {
  Parameters plain;
  const std::string text = design_point_text(plain);
  EXPECT_EQ(text.find("variants"), std::string::npos) << "the seeds of a sweep without variants are unchanged";
  Parameters varied;
  varied.variants = variant_set(std::vector<std::string>{"monthly_demand"});
  EXPECT_NE(design_point_text(varied), text);
  // Without common random numbers two points that differ only in variants get their own seeds.
  const Sweep sweep = parse_sweep(R"({"steps": 1, "replicates": 1,
      "points": [{"variants": []}, {"variants": ["monthly_demand"]}]})");
  EXPECT_NE(plan_run(sweep, 1).entropy_seed, plan_run(sweep, 2).entropy_seed);
}

// A rule set in a point is a design factor: the point's variants and values
// are its expansion (under the point's own values), recorded as such in the
// canonical form, and under common random numbers its runs share seeds with
// the other points'. In base, the base's own values override it.
TEST(SweepRules, PointsAndBaseExpandTheirRuleSet) {
  const Sweep sweep = parse_sweep(R"({"steps": 1, "replicates": 1, "common_random_numbers": true,
      "base": {"init_households": 40, "init_firms": 8},
      "points": [{"rules": "specified"}, {"rules": "adaptive", "wage_cut": 0.05}]})");
  const PlannedRun specified = plan_run(sweep, 1);
  const PlannedRun adaptive = plan_run(sweep, 2);
  EXPECT_TRUE(specified.params.variants.empty());
  EXPECT_EQ(variant_names(adaptive.params.variants).size(), 11u);
  EXPECT_EQ(adaptive.params.phi_min, 1.025);
  EXPECT_EQ(adaptive.params.wage_cut, 0.05) << "the point's own value overrides the rule set's";
  EXPECT_EQ(specified.entropy_seed, adaptive.entropy_seed);
  const std::string canonical = canonical_sweep_json(sweep);
  EXPECT_EQ(canonical.find("rules"), std::string::npos) << "the expansion is recorded, not the name";
  EXPECT_EQ(sweep_difference(sweep, parse_sweep(canonical)), "");

  const Sweep based = parse_sweep(R"({"steps": 1, "replicates": 1,
      "base": {"rules": "adaptive", "phi_max": 1.2, "variants": ["monthly_demand"]}})");
  EXPECT_EQ(based.base.phi_max, 1.2);
  EXPECT_EQ(based.base.phi_min, 1.025);
  EXPECT_EQ(variant_names(based.base.variants).size(), 11u);
  const Sweep again = parse_sweep(canonical_sweep_json(based));
  EXPECT_EQ(sweep_difference(based, again), "");
  EXPECT_EQ(again.base.start_money, 1.5);
}

// The name becomes part of the generated test's name, so it must be unique and hold only letters
// and digits. The message is the whole error text, not a part of it.
struct BadSweepCase {
  const char* name;
  const char* json;
  const char* message;
};

class BadVariantSweep : public ::testing::TestWithParam<BadSweepCase> {};

TEST_P(BadVariantSweep, IsRefusedNamingTheField) {
  try {
    parse_sweep(GetParam().json);
    // Reached only when parsing succeeds. An exception of another type is not caught here and
    // fails the test as well.
    FAIL() << "accepted";
  } catch (const SweepError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    SweepVariants, BadVariantSweep,
    ::testing::Values(
        BadSweepCase{"Unknown", R"({"steps": 1, "replicates": 1, "base": {"variants": ["monthly"]}})",
                     "base.variants: unknown variant 'monthly' (the variants are unit_labour_cost, monthly_demand, "
                     "closing_vacancies, vacancy_wages, money_consumption, gated_price_moves, "
                     "gated_quantity_rewiring, firm_reserve, adaptive_reservation_wages, steady_start, "
                     "prices_find_band, income_consumption, firm_exit, indexed_wages)"},
        BadSweepCase{"UnknownRules", R"({"steps": 1, "replicates": 1, "points": [{"rules": "adaptve"}]})",
                     "point 1, rules: unknown rule set 'adaptve' (did you mean adaptive?)"},
        BadSweepCase{"RulesNotText", R"({"steps": 1, "replicates": 1, "base": {"rules": ["adaptive"]}})",
                     "base.rules: must be the name of a rule set (text such as \"adaptive\"), got [\"adaptive\"]"},
        BadSweepCase{"RulesInAGrid", R"({"steps": 1, "replicates": 1, "grid": {"rules": ["adaptive"]}})",
                     "grid.rules: a grid cannot vary the rule set; give it in base or in points"},
        BadSweepCase{"NotAList", R"({"steps": 1, "replicates": 1, "points": [{"variants": "monthly_demand"}]})",
                     "point 1, variants: must be a list of variant names, got \"monthly_demand\""},
        BadSweepCase{"NotText", R"({"steps": 1, "replicates": 1, "base": {"variants": [1]}})",
                     "base.variants[0]: must be a variant name (text), got 1"},
        BadSweepCase{"Twice",
                     R"({"steps": 1, "replicates": 1, "points": [{"variants": ["vacancy_wages", "vacancy_wages"]}]})",
                     "point 1, variants: variant 'vacancy_wages' is named twice"},
        BadSweepCase{"InAGrid", R"({"steps": 1, "replicates": 1, "grid": {"variants": [["monthly_demand"]]}})",
                     "grid.variants: a grid cannot vary the rule variants; give them in base or in points"},
        BadSweepCase{"SamePointTwice", R"({"steps": 1, "replicates": 1,
            "points": [{"variants": ["monthly_demand"]}, {"variants": ["monthly_demand"]}]})",
                     "point 2: has the same parameters as point 1 (its runs would be the same runs); give each "
                     "point once"}),
    [](const auto& info) { return std::string(info.param.name); });

class SweepVariantsRun : public ScratchFolder {};

TEST_F(SweepVariantsRun, RunWithVariantsEqualsHouseholdRunWithThem) {
  const Sweep sweep = parse_sweep(kVariantSweep);
  SweepOptions options;
  options.jobs = 1;
  ASSERT_TRUE(run_sweep(sweep, root_ / "out", options).complete);
  const auto series = lines_of(read_text(root_ / "out" / "series.csv"));
  // One header line, then 12 step rows for each of three runs: 37 lines.
  ASSERT_EQ(series.size(), 1u + 3u * 12u);
  EXPECT_EQ(series[0].substr(0, 29), "run,replicate,delta,variants,");
  // Run 2 is the point with two variants, so the comparison also covers passing --variant more
  // than once.
  const PlannedRun run = plan_run(sweep, 2);
  std::string command = household_run_program() + " --quiet --steps 12 --series " + (root_ / "lone.csv").string();
  // Each parameter in the table is passed explicitly, so the lone run does not lean on the
  // program's defaults agreeing with the sweep's base.
  for (const auto& info : parameter_table())
    command += " --set " + std::string(info.name) + "=" + parameter_text(run.params, info);
  for (const std::string& name : variant_names(run.params.variants)) command += " --variant " + name;
  // The seed is the planned run's own, taken from plan_run, not the entropy_seed written in the
  // sweep.
  command += " --entropy-seed " + std::to_string(run.entropy_seed);
  ASSERT_EQ(run_command(command), 0) << command;
  const auto lone = lines_of(read_text(root_ / "lone.csv"));
  ASSERT_EQ(lone.size(), 13u);
  for (std::size_t step = 1; step <= 12; ++step) {
    const std::string prefix = "2,1,0.02,closing_vacancies+vacancy_wages," + std::to_string(step) + ",";
    const std::string& row = series[12 + step];
    ASSERT_EQ(row.substr(0, prefix.size()), prefix);
    // The lone series lacks the run, replicate and design columns, so its first field is cut off
    // and the rest compared as text: the numbers must agree to the last printed digit.
    EXPECT_EQ(row.substr(prefix.size()), lone[step].substr(lone[step].find(',') + 1)) << "step " << step;
  }
}

// The last field of a CSV line (the variants and interventions columns never hold a comma).
std::string last_field(const std::string& line) { return line.substr(line.rfind(',') + 1); }

struct RunsColumnCase {
  const char* name;
  const char* json;
  const char* header_end;             // how runs.csv's header ends
  std::vector<std::string> variants;  // each run's variants column, in run order; empty: no column
};

TEST_F(SweepVariantsRun, RunsCsvCarriesEachRunsVariantsOnlyWhenTheSweepUsesThem) {
  const std::vector<RunsColumnCase> cases = {
      {"variants",
       kVariantSweep,
       ",status,message,variants",
       {"monthly_demand", "closing_vacancies+vacancy_wages", "none"}},
      {"plain",
       R"({"steps": 3, "replicates": 1, "entropy_seed": 5,
                   "base": {"init_households": 40, "init_firms": 8, "num_typeA": 3},
                   "points": [{"delta": 0.02}, {"delta": 0.03}]})",
       ",status,message",
       {}},
      {"interventions and variants",
       R"({"steps": 3, "replicates": 2, "entropy_seed": 5,
                   "base": {"init_households": 40, "init_firms": 8, "num_typeA": 3, "interventions": ["2:theta=0.5"]},
                   "points": [{}, {"variants": ["monthly_demand"]}]})",
       ",status,message,interventions,variants",
       {"none", "none", "monthly_demand", "monthly_demand"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Sweep sweep = parse_sweep(c.json);
    // case_name turns the spaces into underscores, as in interventions_and_variants, and gives
    // each case its own folder under root_.
    const auto dir = root_ / case_name(c.name);
    SweepOptions options;
    // With two jobs, runs may finish out of order, yet the rows are checked in run order below.
    options.jobs = 2;
    ASSERT_TRUE(run_sweep(sweep, dir, options).complete);
    const std::string text = read_text(dir / "runs.csv");
    const auto rows = lines_of(text);
    ASSERT_EQ(rows.size(), 1u + static_cast<std::size_t>(sweep.total_runs()));
    EXPECT_TRUE(rows[0].ends_with(c.header_end)) << rows[0];
    // Row 0 is the header, so row r belongs to run r and to variants[r - 1]. With two replicates a
    // point's runs are adjacent, hence none, none, monthly_demand, monthly_demand.
    for (std::size_t r = 1; r < rows.size() && !c.variants.empty(); ++r) {
      EXPECT_EQ(last_field(rows[r]), c.variants[r - 1]) << rows[r];
    }
    // The folder resumes and summarises in its own layout.
    EXPECT_TRUE(run_sweep(sweep, dir, options).complete);
    // The text includes the wall times, which differ from run to run, so equality shows that
    // finished rows were kept and not computed again.
    EXPECT_EQ(read_text(dir / "runs.csv"), text);
    EXPECT_EQ(summarise_folder(dir).runs_ok, sweep.total_runs());
    if (c.variants.empty()) continue;

    // A folder whose runs.csv has no variants column (made before runs.csv
    // carried them) still resumes and summarises.
    std::string without;
    // The variants column is last and its names are joined by "+", so cutting at the last comma
    // removes exactly that column from header and rows alike.
    for (const auto& row : rows) without += row.substr(0, row.rfind(',')) + "\n";
    const std::string header = rows[0].substr(0, rows[0].rfind(','));
    write_text(dir / "runs.csv", without);
    EXPECT_TRUE(run_sweep(sweep, dir, options).complete);
    EXPECT_EQ(summarise_folder(dir).runs_ok, sweep.total_runs());
    // Resuming must keep the layout it finds and not add the column back.
    EXPECT_EQ(lines_of(read_text(dir / "runs.csv"))[0], header);

    // An edited variants cell no longer matches sweep.json: the summary refuses it.
    std::string edited = text;
    const std::size_t end = edited.find('\n', edited.find('\n') + 1);
    // Searching backwards from the row's end finds the comma before its last cell, so the cell
    // spans from at up to end.
    const std::size_t at = edited.rfind(',', end) + 1;
    // Run 1 has monthly_demand or none in the cases that get this far, so vacancy_wages is a
    // mismatch in both.
    edited.replace(at, end - at, "vacancy_wages");
    write_text(dir / "runs.csv", edited);
    try {
      summarise_folder(dir);
      // Unlike FAIL, this does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "summarised";
    } catch (const std::exception& error) {
      EXPECT_NE(
          std::string(error.what())
              .find("line 2: run 1 has variants=vacancy_wages, but sweep.json gives run 1 variants=" + c.variants[0]),
          std::string::npos)
          << error.what();
    }
  }
}

}  // namespace
}  // namespace hm
