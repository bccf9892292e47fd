// The joint inference beside effects.csv: the cumulative effect and the
// simultaneous band checked on pairs whose differences are known (the band
// holds the pointwise band, the window starts where the scenario first
// differs, the draws are the same for the same seed and differ for
// another); the test of no effect on a zero, a constant and a large effect;
// the first differing month of every kind of point; the coverage of the
// joint band on independent noise with a true effect of 0; and the
// companion files a real sweep writes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "sweep/analysis/effect_bands.hpp"
#include "sweep/analysis/folder_summary.hpp"
#include "sweep/report/summary_files.hpp"
#include "sweep/run/sweep_runner.hpp"
#include "sweep_test_support.hpp"

namespace hm {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Two points (theta), `months` months, one series; replicate r's values.
struct PairedRows {
  // The number of replicates of each point; replicate r of one point is paired with replicate r of
  // the other.
  std::int64_t pairs;
  std::int64_t months;
  // Called with the point from 0 and the replicate and step from 1. Point 0 serves as the baseline
  // in the tests, point 1 as the scenario.
  std::function<double(std::int64_t point, std::int64_t replicate, std::int64_t step)> value;
};

// Feeds the rows to a SummaryBuilder as a sweep of two points would, run by run and month by
// month. Run numbers are point * pairs + r, so with 8 pairs replicate 3 of the scenario is run 11.
// replicate_of must undo exactly this numbering, or the wrong runs would be paired.
SummaryBuilder builder_of(const PairedRows& rows) {
  SummaryShape shape;
  shape.columns = {DesignFactor::of_parameter(*find_parameter("theta"))};
  FactorValue a;
  a.number.real = 0.02;
  FactorValue b;
  b.number.real = 0.1;
  shape.points = {{a}, {b}};
  shape.steps = rows.months;
  shape.series = {"Mean Price"};
  SummaryBuilder builder(shape);
  for (std::int64_t point = 0; point < 2; ++point) {
    for (std::int64_t r = 1; r <= rows.pairs; ++r) {
      for (std::int64_t step = 1; step <= rows.months; ++step) {
        const double v = rows.value(point, r, step);
        // The shape declares one series, so each row is a span of a single value.
        builder.add_row(point * rows.pairs + r, static_cast<std::size_t>(point), step, std::span<const double>(&v, 1));
      }
    }
  }
  return builder;
}

// Gives the replicate of a run numbered by builder_of: with 8 pairs, run 11 gives (11 - 1) % 8 + 1
// = 3, the same as run 3 of the baseline. The pairs count has to equal the one in PairedRows.
std::function<std::int64_t(std::int64_t)> replicate_of(std::int64_t pairs) {
  return [pairs](std::int64_t run) { return (run - 1) % pairs + 1; };
}

// Ignores which point it is asked about, so it gives a window edge shared by all scenarios. It
// serves for the first month and, in effect_tests, for the last one too.
std::function<std::int64_t(std::size_t)> from_month(std::int64_t from) {
  return [from](std::size_t) { return from; };
}

// Scenario minus baseline: 0 before month 4, then a response that dies out
// plus pair-specific noise.
double response(std::int64_t point, std::int64_t replicate, std::int64_t step) {
  // The trend is common to both points and cancels in the differences. Before month 4 both return
  // this same value, so the differences there are exactly 0.
  const double base = 1.0 + 0.01 * static_cast<double>(step);
  if (point == 0 || step < 4) return base;
  // A sine of the replicate and the month stands in for noise: it needs no generator, so the data
  // are the same on each call, and it stays within 0.2 of 0. At month 4 the decay term is exp(0) =
  // 1, so each pair's difference lies between 0.8 and 1.2.
  const double noise = std::sin(static_cast<double>(replicate * 7 + step * 3)) * 0.2;
  return base + std::exp(-0.3 * static_cast<double>(step - 4)) + noise;
}

TEST(EffectBands, HoldThePointwiseBandAndSumTheEffectsFromTheFirstMonth) {
  const PairedRows rows{8, 12, response};
  const SummaryBuilder builder = builder_of(rows);
  const EffectTable table = effect_table(builder, 0, replicate_of(8));
  // The last argument holds the seed, 11, and the number of bootstrap draws, 999.
  const EffectBands bands = effect_bands(builder, 0, replicate_of(8), from_month(4), {11, 999});
  ASSERT_EQ(bands.scenarios.size(), 1u);
  EXPECT_EQ(bands.from[0], 4);
  EXPECT_EQ(bands.pairs[0], 8);
  // The critical value for all months at once may not fall below the pointwise one, here the 97.5%
  // quantile for 8 - 1 = 7 degrees of freedom; this is what makes the joint band hold the
  // pointwise band.
  EXPECT_GE(bands.critical[0], 2.3646);  // Student's t with 7 degrees of freedom, at least
  double sum = 0.0;
  // The sum starts with the window, not with month 1, and is kept from the plain effect table, so
  // the cumulative column is checked against a separately computed mean. The small tolerances
  // allow for rounding where the two bands coincide.
  for (std::int64_t step = 4; step <= 12; ++step) {
    const SummaryCell& point = table.cell(0, step, 0);
    const JointCell& joint = bands.cell(0, step, 0);
    EXPECT_NEAR(joint.mean, point.mean, 1e-12) << step;
    EXPECT_LE(joint.joint_low, point.ci_low + 1e-12) << step;
    EXPECT_GE(joint.joint_high, point.ci_high - 1e-12) << step;
    sum += point.mean;
    EXPECT_NEAR(joint.cumulative, sum, 1e-9) << step;
    EXPECT_LE(joint.cumulative_joint_low, joint.cumulative_low + 1e-12) << step;
    EXPECT_GE(joint.cumulative_joint_high, joint.cumulative_high - 1e-12) << step;
    EXPECT_LT(joint.cumulative_low, joint.cumulative);
  }
  // The months before the window are written empty.
  const std::string csv = effects_joint_csv(bands);
  // One scenario and one series give a row per month, so the line index is the month. Month 3
  // shows 0 pairs and empty fields, month 4 the full 8 pairs.
  const auto lines = lines_of(csv);
  ASSERT_EQ(lines.size(), 1u + 12);
  EXPECT_EQ(lines[0],
            "point,theta,step,series,pairs,mean,joint_low,joint_high,cumulative,cumulative_low,cumulative_high,"
            "cumulative_joint_low,cumulative_joint_high,critical,cumulative_critical");
  EXPECT_EQ(lines[3], "2,0.1,3,Mean Price,0,,,,,,,,,,");
  EXPECT_TRUE(lines[4].starts_with("2,0.1,4,Mean Price,8,1."));
}

TEST(EffectBands, CarryTheTestsOfTheirWindowsAsEffectTestsMakesThem) {
  // The window opens at month 3, one month before the response, so it includes a month whose
  // differences are all 0 and have no spread.
  const SummaryBuilder builder = builder_of({9, 14, response});
  const EffectBands bands = effect_bands(builder, 0, replicate_of(9), from_month(3), {8, 499});
  // The bands' own tests run to the last month, 14, so that month is passed here. The results are
  // compared exactly, which needs the same seed and the same number of draws on both sides.
  const auto tests = effect_tests(builder, 0, replicate_of(9), from_month(3), from_month(14), {8, 499});
  ASSERT_EQ(bands.tests.size(), tests.size());
  for (std::size_t i = 0; i < tests.size(); ++i) {
    EXPECT_EQ(bands.tests[i].from, 3);
    EXPECT_EQ(bands.tests[i].to, 14);
    EXPECT_EQ(bands.tests[i].statistic, tests[i].statistic);
    EXPECT_EQ(bands.tests[i].p_value, tests[i].p_value);
  }
}

TEST(EffectBands, AreTheSameForTheSameSeedAndDrawAgainForAnother) {
  const SummaryBuilder builder = builder_of({10, 20, response});
  // Both calls use seed 3 and the third uses seed 4 with the same 199 draws, so the seed alone can
  // account for a change in the text.
  const auto one = effects_joint_csv(effect_bands(builder, 0, replicate_of(10), from_month(4), {3, 199}));
  const auto again = effects_joint_csv(effect_bands(builder, 0, replicate_of(10), from_month(4), {3, 199}));
  const auto other = effect_bands(builder, 0, replicate_of(10), from_month(4), {4, 199});
  EXPECT_EQ(one, again);
  EXPECT_NE(one, effects_joint_csv(other));
}

TEST(EffectBands, RefuseTooFewDrawsAndAMonthOutsideTheSweep) {
  const SummaryBuilder builder = builder_of({4, 6, response});
  // Each call breaks one rule: 18 draws are too few, month 7 lies past the 6 months of the data,
  // and a window from 5 to 3 ends before it starts. The last two ask for 99 draws so that the draw
  // count is not what gets refused.
  EXPECT_THROW(effect_bands(builder, 0, replicate_of(4), from_month(1), {0, 18}), SummaryError);
  EXPECT_THROW(effect_bands(builder, 0, replicate_of(4), from_month(7), {0, 99}), SummaryError);
  EXPECT_THROW(effect_tests(builder, 0, replicate_of(4), from_month(5), from_month(3), {0, 99}), SummaryError);
}

struct TestCase {
  const char* what;
  std::function<double(std::int64_t, std::int64_t, std::int64_t)> value;
  // Both bounds are inclusive, so equal bounds demand that exact p-value.
  double least;  // of the p-value
  double most;
};

// GoogleTest finds this by the argument's type and uses it to name the case in its output, in
// place of a dump of the struct's bytes.
void PrintTo(const TestCase& c, std::ostream* out) { *out << c.what; }

// The first two cases have no spread between pairs, where a mean divided by its standard error is
// not usable. A difference of 0 throughout must give a p-value of exactly 1, and a difference of 1
// in each pair exactly 0. Their values are small whole numbers, which doubles hold exactly, so no
// rounding brings in a spread.
const TestCase kTestCases[] = {
    {"every difference 0", [](std::int64_t, std::int64_t r, std::int64_t s) { return double(r + s); }, 1.0, 1.0},
    {"the same non-zero difference in every pair",
     [](std::int64_t p, std::int64_t r, std::int64_t s) { return double(r + s + p); }, 0.0, 0.0},
    {"a large effect in noise", response, 0.0, 0.01},
    {"noise alone",
     [](std::int64_t p, std::int64_t r, std::int64_t s) {
       // The baseline is 0, so the paired difference is the sine itself, which has no steady
       // effect to find.
       return p == 0 ? 0.0 : std::sin(static_cast<double>(r * 13 + s * 5)) * 0.1;
     },
     0.05, 1.0},
};

class NoEffectTest : public ::testing::TestWithParam<TestCase> {};

TEST_P(NoEffectTest, GivesThePValueTheDifferencesCallFor) {
  const SummaryBuilder builder = builder_of({12, 10, GetParam().value});
  // The window starts at month 4, where response begins, and stops at month 10, the last of the
  // data.
  const auto tests = effect_tests(builder, 0, replicate_of(12), from_month(4), from_month(10), {5, 999});
  ASSERT_EQ(tests.size(), 1u);
  EXPECT_EQ(tests[0].from, 4);
  EXPECT_EQ(tests[0].to, 10);
  EXPECT_EQ(tests[0].pairs, 12);
  EXPECT_GE(tests[0].p_value, GetParam().least);
  EXPECT_LE(tests[0].p_value, GetParam().most);
}

// Test names may hold only letters, digits and underscores, so the descriptions, which have
// spaces, go through case_name.
INSTANTIATE_TEST_SUITE_P(Table, NoEffectTest, ::testing::ValuesIn(kTestCases),
                         [](const auto& info) { return case_name(info.param.what); });

// Independent noise with a true effect of 0 (an AR(1) in each run, so the
// months are correlated as a model's are): the joint band holds 0 at every
// month in about 95% of samples, the pointwise bands leave it out in some
// month in most of them.
TEST(EffectBands, CoverAZeroResponseOverAllMonthsAtOnce) {
  const std::int64_t samples = 200;
  const std::int64_t pairs = 15;
  const std::int64_t months = 24;
  std::int64_t joint_covers = 0;
  std::int64_t pointwise_misses = 0;
  // A fixed seed repeats the same samples on each run. The standard leaves the algorithm of
  // normal_distribution open, so another library may draw other values, and the thresholds at the
  // end leave room for that.
  std::mt19937_64 generator(2024);
  std::normal_distribution<double> normal;
  for (std::int64_t sample = 0; sample < samples; ++sample) {
    // One block of months per run, the baseline's runs first: 2 * 15 * 24 = 720 values.
    std::vector<double> noise(static_cast<std::size_t>(2 * pairs * months));
    for (std::int64_t run = 0; run < 2 * pairs; ++run) {
      double x = 0.0;
      for (std::int64_t m = 0; m < months; ++m) {
        // Each run starts afresh from 0 and carries half of last month's value forward, so months
        // are correlated within a run but runs are independent.
        x = 0.5 * x + normal(generator);
        noise[static_cast<std::size_t>(run * months + m)] = x;
      }
    }
    const SummaryBuilder builder =
        builder_of({pairs, months, [&](std::int64_t p, std::int64_t r, std::int64_t s) {
                      // Turns the point from 0 and the replicate and step from 1 into the place in
                      // the block: the scenario's first run begins at (1 * 15 + 1 - 1) * 24 = 360.
                      return noise[static_cast<std::size_t>((p * pairs + r - 1) * months + s - 1)];
                    }});
    const EffectTable table = effect_table(builder, 0, replicate_of(pairs));
    // The sample number is the bootstrap seed, so samples do not share their draws.
    const EffectBands bands =
        effect_bands(builder, 0, replicate_of(pairs), from_month(1), {static_cast<std::uint64_t>(sample), 499});
    bool covers = true;
    bool misses = false;
    for (std::int64_t step = 1; step <= months; ++step) {
      const JointCell& joint = bands.cell(0, step, 0);
      // One month outside the band is enough to lose the whole sample, since the claim is about
      // all months together. The pointwise flag is the mirror image: one month that leaves out 0
      // sets it.
      covers = covers && joint.joint_low <= 0.0 && joint.joint_high >= 0.0;
      misses = misses || table.cell(0, step, 0).ci_low > 0.0 || table.cell(0, step, 0).ci_high < 0.0;
    }
    joint_covers += covers;
    pointwise_misses += misses;
  }
  // At least 180 of the 200 samples must be covered, a little under the nominal 95% to allow for
  // sampling error. The pointwise bands must miss in at least 100, which shows that the wider band
  // is needed.
  EXPECT_GE(joint_covers, samples * 90 / 100);
  EXPECT_GE(pointwise_misses, samples / 2);
}

struct MonthCase {
  const char* what;
  std::string json;
  // Counted from 0, with point 0 as the baseline in each case.
  std::int64_t point;
  std::int64_t month;
};

void PrintTo(const MonthCase& c, std::ostream* out) { *out << c.what; }

// Left open after "points": each case adds its list and the closing brace. It must stay above
// kMonthCases, since both are filled at start-up in the order they are written. The base's
// intervention at month 2 applies to both points, so it should not count as a difference.
const std::string kMonthSweep = R"({"steps": 30, "replicates": 1, "common_random_numbers": true,
  "base": {"interventions": ["2:theta=0.05"]}, "points": )";

// An intervention counts from its own month, whichever point has it and in whatever order they are
// listed: 25 and 12 give 12. One that both points have cancels, so 9 shared and 15 alone give 15.
// A differing parameter or variant acts from the start and gives month 1, even beside an
// intervention at month 20.
const MonthCase kMonthCases[] = {
    {"a grid point", R"({"steps": 30, "replicates": 1, "grid": {"theta": [0.1, 0.2]}})", 1, 1},
    {"an intervention of its own", kMonthSweep + R"([{}, {"interventions": ["20:household_money+=1"]}]})", 1, 20},
    {"the earliest of two", kMonthSweep + R"([{}, {"interventions": ["25:theta=0.1", "12:theta=0.2"]}]})", 1, 12},
    {"a parameter besides", kMonthSweep + R"([{}, {"theta": 0.1, "interventions": ["20:household_money+=1"]}]})", 1, 1},
    {"the baseline's own intervention",
     kMonthSweep + R"([{"interventions": ["9:household_money+=1"]}, {"interventions": ["20:theta=0.1"]}]})", 1, 9},
    {"a shared intervention",
     kMonthSweep +
         R"([{"interventions": ["9:household_money+=1"]}, {"interventions": ["9:household_money+=1", "15:theta=0.1"]}]})",
     1, 15},
    {"a rule variant", kMonthSweep + R"([{}, {"variants": ["unit_labour_cost"]}]})", 1, 1},
};

class FirstDifferingMonth : public ::testing::TestWithParam<MonthCase> {};

TEST_P(FirstDifferingMonth, IsWhereTheRunsCanFirstDiffer) {
  const Sweep sweep = parse_sweep(GetParam().json);
  EXPECT_EQ(first_differing_month(sweep, static_cast<std::size_t>(GetParam().point), 0), GetParam().month);
}

INSTANTIATE_TEST_SUITE_P(Table, FirstDifferingMonth, ::testing::ValuesIn(kMonthCases),
                         [](const auto& info) { return case_name(info.param.what); });

class EffectCompanions : public ScratchFolder {};

TEST_F(EffectCompanions, AreWrittenBesideEffectsCsvAndGoWithTheBaseline) {
  // The baseline is numbered from one in the sweep text, so 1 is the empty point and the scenario
  // is point 2 in the tables.
  const std::string text = R"({"steps": 8, "replicates": 4, "entropy_seed": 3, "common_random_numbers": true,
    "base": {"init_households": 40, "init_firms": 8}, "series": ["Mean Price", "Employment Rate"],
    "points": [{}, {"interventions": ["5:household_money+=1"]}], "baseline": 1})";
  const fs::path dir = root_ / "out";
  run_sweep(parse_sweep(text), dir, SweepOptions{});
  const FolderSummary summary = write_summary_files(dir);
  const auto joint = lines_of(read_text(dir / "effects_joint.csv"));
  // One scenario, 8 months and 2 series make 16 rows under the header.
  ASSERT_EQ(joint.size(), 1u + 8 * 2);
  // The points differ in their interventions only: that is their design column.
  EXPECT_TRUE(joint[1].starts_with("2,5:household_money+=1.0,1,Mean Price,0,,")) << joint[1];
  EXPECT_TRUE(joint[9].starts_with("2,5:household_money+=1.0,5,Mean Price,4,")) << joint[9];
  const auto tests = lines_of(read_text(dir / "effects_test.csv"));
  // A header and one test per series, each over the window from month 5 to the last month, 8.
  ASSERT_EQ(tests.size(), 3u);
  EXPECT_EQ(tests[0], "point,interventions,series,from,to,pairs,statistic,p_value,draws");
  EXPECT_TRUE(tests[1].starts_with("2,5:household_money+=1.0,Mean Price,5,8,4,")) << tests[1];
  EXPECT_TRUE(tests[2].ends_with(",1999")) << tests[2];
  const std::string report = read_text(dir / "report.html");
  EXPECT_NE(report.find("effects_test.csv"), std::string::npos);
  EXPECT_NE(report.find("\"jointLow\""), std::string::npos);

  // Rewritten from the folder: the same bytes (the bootstrap is seeded by the sweep).
  const std::string before = read_text(dir / "effects_joint.csv");
  write_summary_files(dir);
  EXPECT_EQ(read_text(dir / "effects_joint.csv"), before);
}

}  // namespace
}  // namespace hm
