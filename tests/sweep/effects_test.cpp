// effects.csv and the baseline that names its reference point: the baseline
// field in its two forms and every way it is refused; the paired differences
// checked against those computed here from the values each run gave (runs
// made by a stand-in whose values are known), with the baseline first or in
// the middle and failed runs leaving their pairs out; a real sweep whose
// effects equal the differences of its series.csv; --summarise rebuilding
// effects.csv; the report's effect section; and a folder whose baseline
// changes or goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "sweep/analysis/effect_table.hpp"
#include "sweep/analysis/folder_summary.hpp"
#include "sweep/design/sweep_baseline.hpp"
#include "sweep/report/summary_files.hpp"
#include "sweep/run/sweep_runner.hpp"
#include "sweep/sweep_main.hpp"
#include "sweep_test_support.hpp"
#include "toolkit/number_text.hpp"

namespace hm {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Three points of a grid (theta), two series, with common random numbers.
std::string three_point_sweep(const std::string& extra) {
  // Three points with three replicates make nine runs: 1 to 3 belong to the first point, 4 to 6 to
  // the second, 7 to 9 to the third. `extra` is placed just before the closing brace, so it must
  // be empty or start with a comma.
  return R"({"steps": 3, "base": {"init_households": 60, "init_firms": 12},
             "grid": {"theta": [0.02, 0.1, 0.3]}, "series": ["Mean Price", "Employment Rate"],
             "replicates": 3, "entropy_seed": 5, "common_random_numbers": true)" +
         extra + "}";
}

// `point` is compared only when `message` is null; refused cases carry a 0 there that nothing
// reads.
struct BaselineCase {
  const char* what;
  std::string json;
  std::int64_t point;   // 0-based, when accepted
  const char* message;  // the start of the refusal, or nullptr
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's description in
// place of the raw bytes of the struct.
void PrintTo(const BaselineCase& c, std::ostream* out) { *out << c.what; }

// The text stops after "baseline": with the object still open; each case appends the baseline's
// value and the closing brace.
const std::string kPoints = R"({"steps": 2, "replicates": 1, "common_random_numbers": true,
  "points": [{"theta": 0.1}, {"theta": 0.1, "delta": 0.05}, {"delta": 0.05}], "baseline": )";
const std::string kGrid = R"({"steps": 2, "replicates": 1, "common_random_numbers": true,
  "grid": {"theta": [0.1, 0.2], "beta": [2, 3]}, "baseline": )";
// Points that differ only in their interventions, and a design parameter set by two of them.
const std::string kScenarios = R"({"steps": 2, "replicates": 1, "common_random_numbers": true,
  "base": {"interventions": ["1:theta=0.05"]},
  "points": [{}, {"interventions": ["2:household_money+=1"]}, {"interventions": ["2:household_money*=0.9"]},
             {"theta": 0.1}, {"theta": 0.1, "interventions": ["2:household_money+=1"]}], "baseline": )";

// Points that differ in their rule variants (a design column of its own).
const std::string kVariantPoints = R"({"steps": 2, "replicates": 1, "common_random_numbers": true,
  "points": [{"theta": 0.1}, {"theta": 0.1, "variants": ["unit_labour_cost"]}], "baseline": )";

const BaselineCase kBaselineCases[] = {
    {"a point number", kPoints + "2}", 1, nullptr},
    {"a grid point by all its values", kGrid + R"({"beta": 3, "theta": 0.2}})", 3, nullptr},
    {"a whole value written as a float", kGrid + R"({"theta": 0.1, "beta": 3.0}})", 1, nullptr},
    // The points' design columns hold the base's value where a point sets none.
    {"a listed point by its design values", kPoints + R"({"theta": 0.02, "delta": 0.05}})", 2, nullptr},
    {"enough values to single a point out", kPoints + R"({"theta": 0.02}})", 2, nullptr},
    {"a number past the last point", kPoints + "4}", 0, "baseline: must be the number of a design point, from 1 to 3"},
    {"point zero", kPoints + "0}", 0, "baseline: must be the number of a design point, from 1 to 3, got 0"},
    {"a fraction", kPoints + "1.5}", 0, "baseline: must be the number of a design point"},
    {"text", kPoints + R"("first"})", 0, "baseline: must be a design point's number (from 1 to 3) or an object"},
    {"values no point has", kGrid + R"({"theta": 0.3, "beta": 2}})", 0, "baseline: no design point has theta=0.3"},
    {"values several points have", kGrid + R"({"theta": 0.1}})", 0,
     "baseline: points 1 and 2 all have theta=0.1; name more"},
    {"a parameter the design does not vary", kGrid + R"({"delta": 0.1}})", 0,
     "baseline.delta: is not a parameter of the design (the design's are theta, beta)"},
    {"a whole parameter given a fraction", kGrid + R"({"beta": 2.5}})", 0, "baseline.beta: must be a whole number"},
    {"a value that is not a number", kGrid + R"({"theta": "low"}})", 0, "baseline.theta: must be a number"},
    // A point's own interventions (not the base's), compared in canonical form; [] is a point without any.
    {"a point by its interventions", kScenarios + R"({"interventions": ["2:household_money*=0.90"]}})", 2, nullptr},
    {"the point without interventions", kScenarios + R"({"theta": 0.02, "interventions": []}})", 0, nullptr},
    {"design values and interventions", kScenarios + R"({"interventions": ["2:household_money+=1"], "theta": 0.1}})", 4,
     nullptr},
    {"interventions several points have", kScenarios + R"({"interventions": ["2:household_money+=1"]}})", 0,
     "baseline: points 2 and 5 all have interventions [2:household_money+=1.0]; name more"},
    {"interventions no point has", kScenarios + R"({"interventions": ["1:theta=0.05"]}})", 0,
     "baseline: no design point has interventions [1:theta=0.05]"},
    {"an intervention that does not read", kScenarios + R"({"interventions": ["2:household_mony+=1"]}})", 0,
     "baseline.interventions[0]: "},
    // Variants named as the points name them: a list of names, [] for none.
    {"a point by its variants", kVariantPoints + R"({"variants": ["unit_labour_cost"]}})", 1, nullptr},
    {"the point without variants", kVariantPoints + R"({"variants": []}})", 0, nullptr},
    {"variants not given as a list", kVariantPoints + R"({"variants": "unit_labour_cost"}})", 0,
     "baseline.variants: must be a list of variant names"},
    {"an unknown variant", kVariantPoints + R"({"variants": ["unit_labor_cost"]}})", 0, "baseline.variants: "},
    {"no common random numbers", R"({"steps": 2, "replicates": 1, "grid": {"theta": [0.1, 0.2]}, "baseline": 1})", 0,
     "baseline: needs \"common_random_numbers\": true"},
    {"a single design point", R"({"steps": 2, "replicates": 2, "common_random_numbers": true, "baseline": 1})", 0,
     "baseline: the sweep has one design point"},
};

class BaselineField : public ::testing::TestWithParam<BaselineCase> {};

// A null message marks an accepted case, which returns early; the rest of the body is for
// refusals, where parsing without an exception is the failure.
TEST_P(BaselineField, NamesOnePointOrIsRefusedNamingWhy) {
  const BaselineCase& c = GetParam();
  if (!c.message) {
    const Sweep sweep = parse_sweep(c.json);
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(sweep.baseline.has_value());
    EXPECT_EQ(*sweep.baseline, c.point);
    // The canonical form names it by number and reads back as the same point.
    const Sweep again = parse_sweep(canonical_sweep_json(sweep));
    EXPECT_EQ(again.baseline, sweep.baseline);
    EXPECT_NE(canonical_sweep_json(sweep).find("\"baseline\": " + std::to_string(c.point + 1)), std::string::npos);
    return;
  }
  try {
    parse_sweep(c.json);
    FAIL() << "accepted";
  } catch (const SweepError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with(c.message)) << error.what();
    // A refusal has to stay on one line, even when it quotes values from the description.
    EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
  }
}

// GoogleTest allows only letters, digits and underscores in a test name, so the descriptions with
// their spaces go through case_name first.
INSTANTIATE_TEST_SUITE_P(Table, BaselineField, ::testing::ValuesIn(kBaselineCases),
                         [](const auto& info) { return case_name(info.param.what); });

// sweep_difference ignores the baseline, since it changes how results are compared and not what
// any run computes. This is what lets a finished folder take a moved or removed baseline without
// running again, as the real sweep below relies on.
TEST(BaselineField, IsNoPartOfWhatTheRunsAre) {
  const Sweep one = parse_sweep(three_point_sweep(R"(, "baseline": 1)"));
  const Sweep two = parse_sweep(three_point_sweep(R"(, "baseline": 2)"));
  const Sweep none = parse_sweep(three_point_sweep(""));
  EXPECT_EQ(sweep_difference(one, two), "");
  EXPECT_EQ(sweep_difference(one, none), "");
  EXPECT_EQ(canonical_sweep_json(none).find("baseline"), std::string::npos);
}

// What the stand-in run gives: exact in binary, different for every point
// and replicate, so every difference is known exactly.
double known_value(std::int64_t point, std::int64_t replicate, std::int64_t step, std::size_t series) {
  // The replicate and series terms cancel when two points are subtracted at the same replicate,
  // month and series. The last term touches replicate 2 alone, so that the differences are not all
  // equal and sd is not zero. Point index 2 against 0 at step 3 gives 3, 3.25 and 3 for the three
  // replicates.
  return 0.25 * static_cast<double>(point * point * step) + 0.5 * static_cast<double>(replicate * replicate) -
         2.0 * static_cast<double>(series) + (replicate == 2 ? 0.125 * static_cast<double>(point) : 0.0);
}

// The 0.975 quantiles of Student's t with 1 and 2 degrees of freedom.
const std::map<std::int64_t, long double> kT975 = {{1, 12.706204736174707L}, {2, 4.302652729749464L}};

// Splits at every comma and knows nothing of quoting, so it suits lines whose values hold no
// commas. The comma added at the end flushes the last field, and blank fields are kept: "a,,b"
// gives three fields, the middle one empty.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (const char ch : line + ",") {
    if (ch == ',') {
      fields.push_back(field);
      field.clear();
    } else {
      field.push_back(ch);
    }
  }
  return fields;
}

// `failing` holds run numbers, which count from 1, while `baseline` is an index from 0.
struct EffectCase {
  const char* what;
  std::int64_t baseline;              // 0-based
  std::vector<std::int64_t> failing;  // runs that throw
};

void PrintTo(const EffectCase& c, std::ostream* out) { *out << c.what; }

// The failures are chosen for the pairs they leave. In the third case point 2 loses replicate 2 by
// its own run and replicate 3 by the baseline's, leaving one pair and so no spread, while point 3
// keeps two. In the last case the baseline itself lacks replicate 2, so both scenarios keep two
// pairs.
const EffectCase kEffectCases[] = {
    {"the first point as baseline", 0, {}},
    {"the middle point as baseline", 1, {}},
    // Run 5 is replicate 2 of point 2, run 3 replicate 3 of point 1.
    {"failed runs leave their pairs out", 0, {5, 3}},
    {"a failed baseline run leaves every pair of its replicate out", 1, {5}},
};

class EffectsOfKnownRuns : public ScratchFolder, public ::testing::WithParamInterface<EffectCase> {};

TEST_P(EffectsOfKnownRuns, MatchPairedDifferencesComputedFromTheValues) {
  const EffectCase& c = GetParam();
  const Sweep sweep = parse_sweep(three_point_sweep(R"(, "baseline": )" + std::to_string(c.baseline + 1)));
  SweepOptions options;
  options.jobs = 2;
  const std::vector<std::int64_t> failing = c.failing;
  // Replaces the model run. The lambda holds its own copy of the failing list and writes to
  // nothing outside itself, which matters because two jobs may call it at the same time.
  options.execute = [failing](const PlannedRun& run, std::int64_t steps, const std::vector<std::string>& labels,
                              const std::atomic<bool>*) -> std::optional<RunResult> {
    // Throwing is how a run fails here; its replicate should then be absent from the pairs.
    if (std::find(failing.begin(), failing.end(), run.run) != failing.end())
      throw std::runtime_error("failed on purpose");
    RunResult result;
    for (std::size_t s = 0; s < labels.size(); ++s) {
      result.series.emplace_back();
      for (std::int64_t step = 1; step <= steps; ++step)
        result.series.back().push_back(known_value(run.point, run.replicate, step, s));
    }
    return result;
  };
  const fs::path dir = root_ / "out";
  // The result is not asserted to be complete, because two of the cases fail runs on purpose.
  run_sweep(sweep, dir, options);
  const FolderSummary summary = write_summary_files(dir);
  ASSERT_TRUE(summary.effects.has_value());

  const auto lines = lines_of(read_text(dir / "effects.csv"));
  ASSERT_EQ(lines.size(), 1u + 2 * 3 * 2);  // two scenarios, three months, two series
  EXPECT_EQ(lines[0], "point,theta,step,series,pairs,mean,sd,ci_low,ci_high");
  const char* thetas[] = {"0.02", "0.1", "0.3"};
  // The same numbering as the plan: with three replicates, point index 1 and replicate 2 is run 5.
  auto went_well = [&c](std::int64_t point, std::int64_t replicate) {
    const std::int64_t run = point * 3 + replicate;
    return std::find(c.failing.begin(), c.failing.end(), run) == c.failing.end();
  };
  // Row 0 is the header. The loops follow the file's order, by point, then month, then series, and
  // `row` advances with the innermost one; the baseline point is skipped without advancing it, as
  // it has no rows.
  std::size_t row = 1;
  for (std::int64_t point = 0; point < 3; ++point) {
    if (point == c.baseline) continue;
    for (std::int64_t step = 1; step <= 3; ++step) {
      for (std::size_t s = 0; s < 2; ++s, ++row) {
        SCOPED_TRACE(lines[row]);
        std::vector<double> differences;
        for (std::int64_t replicate = 1; replicate <= 3; ++replicate) {
          // A pair needs both of its runs. One failed baseline run therefore removes its replicate
          // from every scenario.
          if (went_well(point, replicate) && went_well(c.baseline, replicate)) {
            differences.push_back(known_value(point, replicate, step, s) - known_value(c.baseline, replicate, step, s));
          }
        }
        const std::vector<std::string> f = fields_of(lines[row]);
        ASSERT_EQ(f.size(), 9u);
        EXPECT_EQ(f[0], std::to_string(point + 1));
        EXPECT_EQ(f[1], thetas[point]);
        EXPECT_EQ(f[2], std::to_string(step));
        EXPECT_EQ(f[3], sweep.series[s]);
        const auto n = static_cast<std::int64_t>(differences.size());
        EXPECT_EQ(f[4], std::to_string(n));
        double sum = 0.0;  // exact: the differences are eighths of small numbers
        for (const double d : differences) sum += d;
        const double mean = sum / static_cast<double>(n);
        // Compared as text, not within a tolerance: the sum is exact, so the one division rounds
        // the same way on both sides. Each case leaves every scenario at least one pair, so n is
        // never zero here.
        EXPECT_EQ(f[5], number_text(mean));
        // A single pair has no sample deviation, as the divisor n - 1 would be zero; sd and both
        // ends of the interval are then blank while the mean is still given.
        if (n < 2) {
          EXPECT_EQ(f[6] + f[7] + f[8], "");
          continue;
        }
        // Sample deviation and a 95 % interval from Student's t. Differences of 3, 3.25 and 3 have
        // mean 3.0833, squares summing to 0.041667 and sd 0.14434; the half width is 4.3027 *
        // 0.14434 / sqrt(3) = 0.3586, so the interval runs from about 2.725 to 3.442.
        long double squares = 0.0L;
        for (const double d : differences) squares += (d - static_cast<long double>(mean)) * (d - mean);
        const long double sd = std::sqrt(squares / static_cast<long double>(n - 1));
        // The table covers two and three pairs only; with more replicates `at` would throw until
        // their quantiles are added.
        const long double half = kT975.at(n - 1) * sd / std::sqrt(static_cast<long double>(n));
        // The tolerance is relative, so an expected zero must be matched exactly. That happens in
        // the last case, where replicates 1 and 3 give equal differences and sd is 0.
        const auto near = [](const std::string& text, long double expected) {
          EXPECT_NEAR(std::stod(text), static_cast<double>(expected), 1e-12 * std::fabs(static_cast<double>(expected)))
              << text;
        };
        near(f[6], sd);
        near(f[7], mean - half);
        near(f[8], mean + half);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EffectsOfKnownRuns, ::testing::ValuesIn(kEffectCases),
                         [](const auto& info) { return case_name(info.param.what); });

// Calls effect_table directly with hand-made rows: runs 1 and 2 both lie at point index 0, and the
// callback that maps a run to its replicate answers 1 for both. Pairing would be ambiguous, so it
// is refused, with the message counting the point from 1.
TEST(EffectTable, RefusesTwoRunsOfOneReplicateAtAPoint) {
  const SummaryShape shape = summary_shape(parse_sweep(three_point_sweep("")));
  SummaryBuilder builder(shape);
  const double values[] = {1.0, 2.0};
  for (std::int64_t step = 1; step <= 3; ++step) {
    builder.add_row(1, 0, step, values);
    builder.add_row(2, 0, step, values);
  }
  try {
    effect_table(builder, 1, [](std::int64_t) { return std::int64_t{1}; });
    FAIL() << "accepted";
  } catch (const SummaryError& error) {
    EXPECT_EQ(std::string(error.what()),
              "runs 1 and 2 are both replicate 1 of point 1; a run is paired with the baseline run of its replicate");
  }
  // Index 3 is past the last of the three points. The callback now gives each run a replicate of
  // its own, so the refusal cannot come from the duplicate check above.
  EXPECT_THROW(effect_table(builder, 3, [](std::int64_t run) { return run; }), SummaryError);
}

// The real model: effects.csv holds, per scenario, month and series, the
// mean of the differences of series.csv's rows paired by replicate.
class EffectsOfARealSweep : public ScratchFolder {};

// Calls the program's main function in this process. Standard error is kept back and shown only if
// the status is not 0. The capture has to end before the next call starts one, as GoogleTest
// allows a single capture at a time.
int sweep_quietly(const std::vector<std::string>& args) {
  ::testing::internal::CaptureStderr();
  const int status = household_sweep_main(args, "test-version");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0) << err;
  return status;
}

TEST_F(EffectsOfARealSweep, EqualTheDifferencesOfSeriesCsvAndAreRebuiltBySummarise) {
  const std::string head = R"({"steps": 8, "base": {"init_households": 60, "init_firms": 12},
    "points": [{"delta": 0.019}, {"delta": 0.05}, {"delta": 0.002}], "replicates": 3, "entropy_seed": 9,
    "common_random_numbers": true, "series": ["Mean Wage", "Household Liquidity"], "measures": ["inflation"])";
  const std::string json = head + R"(, "baseline": {"delta": 0.019}})";
  const fs::path file = root_ / "sweep.json";
  write_text(file, json);
  const fs::path dir = root_ / "out";
  ASSERT_EQ(sweep_quietly({file.string(), "--out", dir.string(), "--jobs", "2", "--quiet"}), 0);
  const std::string effects = read_text(dir / "effects.csv");

  // series.csv: run,replicate,delta,step,Mean Wage,Household Liquidity,inflation
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<double>> rows;  // (run, step) -> values
  const auto series = lines_of(read_text(dir / "series.csv"));
  for (std::size_t i = 1; i < series.size(); ++i) {
    const auto f = fields_of(series[i]);
    rows[{std::stoll(f[0]), std::stoll(f[3])}] = {std::stod(f[4]), std::stod(f[5]), std::stod(f[6])};
  }
  const auto lines = lines_of(effects);
  ASSERT_EQ(lines.size(), 1u + 2 * 8 * 3);
  bool some_effect = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto f = fields_of(lines[i]);
    const std::int64_t point = std::stoll(f[0]) - 1;
    const std::int64_t step = std::stoll(f[2]);
    const std::size_t s = (i - 1) % 3;
    std::vector<double> differences;
    for (std::int64_t replicate = 1; replicate <= 3; ++replicate) {
      differences.push_back(rows.at({point * 3 + replicate, step})[s] - rows.at({replicate, step})[s]);
    }
    const double mean = (differences[0] + differences[1] + differences[2]) / 3.0;
    EXPECT_EQ(f[4], "3");
    EXPECT_NEAR(std::stod(f[5]), mean, 1e-12 * std::fabs(mean) + 1e-300) << lines[i];
    some_effect = some_effect || mean != 0.0;
  }
  EXPECT_TRUE(some_effect);

  // The report draws them under a heading that names the baseline.
  const std::string page = read_text(dir / "report.html");
  EXPECT_NE(page.find("Effects against the baseline, point 1 (delta=0.019)"), std::string::npos);
  EXPECT_NE(page.find("<div id=\"effect-charts\""), std::string::npos);
  EXPECT_NE(page.find("\"effects\":{\"baseline\":0,\"scenarios\":[1,2],\"pairs\":[3,3]"), std::string::npos);

  const std::string runs = without_wall_time(read_text(dir / "runs.csv"));
  // --summarise writes the same effects.csv again.
  fs::remove(dir / "effects.csv");
  ASSERT_EQ(sweep_quietly({"--summarise", dir.string()}), 0);
  EXPECT_EQ(read_text(dir / "effects.csv"), effects);

  // The same runs with the baseline moved: nothing runs again, and effects.csv follows the new baseline.
  const std::string moved = head + R"(, "baseline": 2})";
  write_text(file, moved);
  ASSERT_EQ(sweep_quietly({file.string(), "--out", dir.string(), "--quiet"}), 0);
  EXPECT_EQ(lines_of(read_text(dir / "effects.csv"))[1].substr(0, 7), "1,0.019");
  EXPECT_EQ(without_wall_time(read_text(dir / "runs.csv")), runs);

  // Without a baseline the folder has no effects.csv, nor its companions.
  EXPECT_TRUE(fs::exists(dir / "effects_joint.csv") && fs::exists(dir / "effects_test.csv"));
  const std::string none = head + "}";
  write_text(file, none);
  ASSERT_EQ(sweep_quietly({file.string(), "--out", dir.string(), "--quiet"}), 0);
  EXPECT_FALSE(fs::exists(dir / "effects.csv"));
  EXPECT_FALSE(fs::exists(dir / "effects_joint.csv"));
  EXPECT_FALSE(fs::exists(dir / "effects_test.csv"));
  EXPECT_EQ(read_text(dir / "report.html").find("<div id=\"effect-charts\""), std::string::npos);
}

}  // namespace
}  // namespace hm
