// The sweep file: what is accepted, what is refused (naming the field), and
// the canonical form written to sweep.json.
#include <gtest/gtest.h>

#include <string>

#include "economy/model.hpp"
#include "sweep/design/sweep_file.hpp"
#include "sweep_test_support.hpp"

namespace hm {
namespace {

// Feeds short sweep texts to parse_sweep and checks either the Sweep it returns or the message of
// the SweepError it throws. Each row of kBadSweeps becomes a test of its own through BadSweepFile,
// while the hostile texts share one test because they are built at run time. The tests after those
// read accepted sweeps and send many of them through canonical_sweep_json and parse_sweep again,
// where an empty string from sweep_difference means that two sweeps are the same. The model is
// never run here; MacroModel only supplies the series labels.
struct BadSweep {
  const char* what;
  const char* json;
  const char* message_start;  // the field the message must name first
  const char* also;           // another part the message must contain
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadSweep. Without it a failing row would be shown as the raw bytes of the struct, which are
// pointers.
void PrintTo(const BadSweep& c, std::ostream* out) { *out << c.what; }

// Each row should hold one fault, so that the expected message does not depend on which check
// comes first. An empty `also` adds no demand. Points are compared by their full parameter sets:
// {"xi": 0.01} and {"xi": 0.01, "delta": 0.019} clash because 0.019 is the delta that the first
// one gets by default. Limits between two parameters are checked at each grid point: Phi_min 2
// passes with Phi_max 3 and fails with 1, so the message names the base field and adds that grid
// point.
const BadSweep kBadSweeps[] = {
    {"not JSON", R"({"steps": 3,)", "sweep: not valid JSON", "parse error"},
    {"not an object", R"([1, 2])", "sweep: must be a JSON object", ""},
    {"unknown field", R"({"steps": 3, "grid": {"delta": [0.1]}, "replicates": 1, "grids": 1})", "grids: unknown field",
     ""},
    {"repeated key", R"({"steps": 3, "steps": 4, "grid": {"delta": [0.1]}, "replicates": 1})",
     "sweep: the field \"steps\" appears twice", ""},
    {"missing steps", R"({"grid": {"delta": [0.1]}, "replicates": 1})", "steps: missing", ""},
    {"grid and points", R"({"steps": 3, "grid": {"delta": [0.1]}, "points": [{"delta": 0.2}], "replicates": 1})",
     "points: a sweep has a grid or a list of points, not both", ""},
    {"missing replicates", R"({"steps": 3, "grid": {"delta": [0.1]}})", "replicates: missing", ""},
    {"steps zero", R"({"steps": 0, "grid": {"delta": [0.1]}, "replicates": 1})",
     "steps: must be a whole number of at least 1", "got 0"},
    {"steps beyond the limit", R"({"steps": 10000000, "grid": {"delta": [0.1]}, "replicates": 1})",
     "steps: must be at most 1000000", "got 10000000"},
    {"steps as text", R"({"steps": "12", "grid": {"delta": [0.1]}, "replicates": 1})", "steps: must be a whole number",
     "\"12\""},
    {"steps fractional", R"({"steps": 1.5, "grid": {"delta": [0.1]}, "replicates": 1})",
     "steps: must be a whole number", "1.5"},
    {"replicates negative", R"({"steps": 3, "grid": {"delta": [0.1]}, "replicates": -2})",
     "replicates: must be a whole number of at least 1", ""},
    {"entropy seed negative", R"({"steps": 3, "grid": {"delta": [0.1]}, "replicates": 1, "entropy_seed": -1})",
     "entropy_seed: must be a whole number from 0", ""},
    {"entropy seed too big",
     R"({"steps": 3, "grid": {"delta": [0.1]}, "replicates": 1, "entropy_seed": 18446744073709551616})",
     "entropy_seed: must be a whole number", ""},
    {"common random numbers not a flag",
     R"({"steps": 3, "grid": {"delta": [0.1]}, "replicates": 1, "common_random_numbers": 1})",
     "common_random_numbers: must be true or false", "got 1"},
    {"points with the same parameters",
     R"({"steps": 3, "points": [{"delta": 0.1}, {"xi": 0.01}, {"xi": 0.01, "delta": 0.019}], "replicates": 1})",
     "point 3: has the same parameters as point 2", "give each point once"},
    {"base not an object", R"({"steps": 3, "base": [1], "grid": {"delta": [0.1]}, "replicates": 1})",
     "base: must be an object", ""},
    {"base unknown parameter", R"({"steps": 3, "base": {"Delta": 0.1}, "grid": {"xi": [0.1]}, "replicates": 1})",
     "base.Delta: unknown parameter", ""},
    {"base seed", R"({"steps": 3, "base": {"seed": 5}, "grid": {"xi": [0.1]}, "replicates": 1})",
     "base.seed: the model seed is derived", ""},
    {"base whole given a fraction",
     R"({"steps": 3, "base": {"init_firms": 20.5}, "grid": {"xi": [0.1]}, "replicates": 1})",
     "base.init_firms: must be a whole number", "20.5"},
    {"base real given text", R"({"steps": 3, "base": {"delta": "0.1"}, "grid": {"xi": [0.1]}, "replicates": 1})",
     "base.delta: must be a number", "\"0.1\""},
    {"base real given true", R"({"steps": 3, "base": {"delta": true}, "grid": {"xi": [0.1]}, "replicates": 1})",
     "base.delta: must be a number", "true"},
    {"grid not an object", R"({"steps": 3, "grid": [0.1], "replicates": 1})", "grid: must be an object", ""},
    {"grid empty", R"({"steps": 3, "grid": {}, "replicates": 1})", "grid: is empty", ""},
    {"grid axis empty", R"({"steps": 3, "grid": {"delta": []}, "replicates": 1})", "grid.delta: is an empty list", ""},
    {"grid axis not a list", R"({"steps": 3, "grid": {"delta": 0.1}, "replicates": 1})", "grid.delta: must be a list",
     ""},
    {"grid unknown parameter", R"({"steps": 3, "grid": {"lambda": [1, 2]}, "replicates": 1})",
     "grid.lambda: unknown parameter", ""},
    {"grid seed", R"({"steps": 3, "grid": {"seed": [1, 2]}, "replicates": 1})", "grid.seed: the model seed is derived",
     ""},
    {"grid value of wrong type", R"({"steps": 3, "grid": {"delta": [0.1, "x"]}, "replicates": 1})",
     "grid.delta[1]: must be a number", "\"x\""},
    {"grid whole given a fraction", R"({"steps": 3, "grid": {"beta": [10, 2.5]}, "replicates": 1})",
     "grid.beta[1]: must be a whole number", "2.5"},
    {"grid value repeated", R"({"steps": 3, "grid": {"delta": [0.1, 0.2, 0.1]}, "replicates": 1})",
     "grid.delta[2]: repeats the value 0.1", ""},
    {"grid and base both", R"({"steps": 3, "base": {"delta": 0.1}, "grid": {"delta": [0.2]}, "replicates": 1})",
     "grid.delta: is also set in base", ""},
    {"grid value outside the limits", R"({"steps": 3, "grid": {"init_households": [10, 0]}, "replicates": 1})",
     "grid.init_households[1]: parameter init_households must be at least 1", "init_households=0"},
    {"base outside the limits at a grid point",
     R"({"steps": 3, "base": {"init_firms": 5}, "grid": {"num_typeA": [3, 7]}, "replicates": 1})",
     "base.init_firms: parameter init_firms must be greater than num_typeA", "num_typeA=7"},
    {"negative whole", R"({"steps": 3, "grid": {"lambda_": [3, -1]}, "replicates": 1})",
     "grid.lambda_[1]: parameter lambda_ must be from 0 to 2147483647", ""},
    {"probability above one", R"({"steps": 3, "grid": {"theta": [0.5, 1.5]}, "replicates": 1})",
     "grid.theta[1]: parameter theta must be from 0 to 1, got 1.5", ""},
    {"delta above one", R"({"steps": 3, "base": {"delta": 5}, "grid": {"xi": [0.1]}, "replicates": 1})",
     "base.delta: parameter delta must be from 0 to 1, got 5.0", ""},
    {"band factors crossed", R"({"steps": 3, "base": {"Phi_min": 2}, "grid": {"Phi_max": [3, 1]}, "replicates": 1})",
     "base.Phi_min: parameter Phi_min must be at most Phi_max (1.0), got 2.0", "(at the grid point Phi_max=1.0)"},
    {"lambda that overflows", R"({"steps": 3, "grid": {"lambda_": [9223372036854775807]}, "replicates": 1})",
     "grid.lambda_[0]: parameter lambda_ must be from 0 to 2147483647", ""},
    {"unknown parameter with a suggestion",
     R"({"steps": 3, "base": {"init_household": 5}, "grid": {"xi": [0.1]}, "replicates": 1})",
     "base.init_household: unknown parameter 'init_household' (did you mean init_households?)", ""},
    {"whole float too large", R"({"steps": 3, "base": {"init_firms": 1e30}, "grid": {"xi": [0.1]}, "replicates": 1})",
     "base.init_firms: is out of range for a whole number", ""},
    {"too many runs", R"({"steps": 3, "grid": {"beta": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]}, "replicates": 20000000})",
     "grid: the sweep would have more than", ""},
    {"series not a list", R"({"steps": 3, "grid": {"delta": [0.1]}, "replicates": 1, "series": "Mean Price"})",
     "series: must be a non-empty list", ""},
    {"series empty", R"({"steps": 3, "grid": {"delta": [0.1]}, "replicates": 1, "series": []})",
     "series: must be a non-empty list", ""},
    {"series unknown label",
     R"({"steps": 3, "grid": {"delta": [0.1]}, "replicates": 1, "series": ["Mean Price", "mean wage"]})",
     "series[1]: unknown series label \"mean wage\"", "\"Mean Wage\""},
    {"series repeated label",
     R"({"steps": 3, "grid": {"delta": [0.1]}, "replicates": 1, "series": ["Mean Price", "Mean Price"]})",
     "series[1]: repeats the label", ""},
    {"measures unknown name", R"({"steps": 3, "replicates": 1, "measures": ["hires", "household_money_ginni"]})",
     "measures: unknown measure 'household_money_ginni'", "'household_money_gini'"},
    {"measures repeated", R"({"steps": 3, "replicates": 1, "measures": ["hires", "hires"]})",
     "measures: measure 'hires' is named twice", ""},
    {"measures other text", R"({"steps": 3, "replicates": 1, "measures": "some"})",
     "measures: must be \"all\" or a non-empty list", ""},
    {"measures empty", R"({"steps": 3, "replicates": 1, "measures": []})", "measures: must be \"all\" or a non-empty",
     ""},
    {"measures all inside a list", R"({"steps": 3, "replicates": 1, "measures": ["all"]})",
     "measures[0]: must be a measure name", ""},
    {"outcomes not an object", R"({"steps": 3, "replicates": 1, "outcomes": [1]})", "outcomes: must be an object", ""},
    {"outcomes without burn_in", R"({"steps": 3, "replicates": 1, "outcomes": {"series": ["Mean Price"]}})",
     "outcomes.burn_in: missing", ""},
    {"outcomes burn_in negative", R"({"steps": 3, "replicates": 1, "outcomes": {"burn_in": -1}})",
     "outcomes.burn_in: ", ""},
    {"outcomes burn_in not below steps", R"({"steps": 3, "replicates": 1, "outcomes": {"burn_in": 3}})",
     "outcomes.burn_in: must be below steps (3), got 3", ""},
    {"outcomes unknown field", R"({"steps": 3, "replicates": 1, "outcomes": {"burn_in": 1, "lag": 2}})",
     "outcomes.lag: unknown field", ""},
    {"outcomes series not kept",
     R"({"steps": 3, "replicates": 1, "series": ["Mean Price"], "outcomes": {"burn_in": 1, "series": ["Mean Wage"]}})",
     "outcomes.series[0]: \"Mean Wage\" is not a kept series or measure", "add it to series or measures"},
    {"outcomes series misspelt measure",
     R"({"steps": 3, "replicates": 1, "measures": ["hires"], "outcomes": {"burn_in": 1, "series": ["hire"]}})",
     "outcomes.series[0]: \"hire\" is not a kept series", "\"hires\""},
    {"outcomes series repeated",
     R"({"steps": 3, "replicates": 1, "outcomes": {"burn_in": 0, "series": ["Mean Price", "Mean Price"]}})",
     "outcomes.series[1]: repeats \"Mean Price\"", ""},
    {"panel not an object", R"({"steps": 3, "replicates": 1, "panel": 10})", "panel: must be an object", ""},
    {"panel unknown field", R"({"steps": 3, "replicates": 1, "panel": {"each": 10}})", "panel.each: unknown field", ""},
    {"panel every zero", R"({"steps": 3, "replicates": 1, "panel": {"every": 0}})", "panel.every: ", ""},
    {"panel gzip not a flag", R"({"steps": 3, "replicates": 1, "panel": {"gzip": "yes"}})",
     "panel.gzip: must be true or false", ""},
    {"panel unknown agent field", R"({"steps": 3, "replicates": 1, "panel": {"fields": ["money"]}})",
     "panel.fields: unknown field 'money'", ""},
    {"panel link field", R"({"steps": 3, "replicates": 1, "panel": {"fields": ["connections_typeB"]}})",
     "panel.fields: 'connections_typeB' is a list of links", ""},
};

// Holds no state; it only ties the rows of the table to the test body below.
class BadSweepFile : public ::testing::TestWithParam<BadSweep> {};

// An exception of another type is not caught here, and GoogleTest then reports the row as failed.
TEST_P(BadSweepFile, IsRefusedNamingTheField) {
  const BadSweep& c = GetParam();
  try {
    parse_sweep(c.json);
    // Reached only when parse_sweep returns. FAIL leaves the test at once, and since it throws no
    // SweepError the handler below does not run.
    FAIL() << c.what << ": accepted";
  } catch (const SweepError& error) {
    const std::string message = error.what();
    // The start is compared, not just any part, because the field has to come first:
    // "grid.delta[1]: must be a number" tells the user which entry to mend.
    EXPECT_TRUE(message.starts_with(c.message_start)) << c.what << ": " << message;
    // Searching for an empty string succeeds at position 0, so rows with an empty `also` pass this
    // check.
    EXPECT_NE(message.find(c.also), std::string::npos) << c.what << ": " << message;
  }
}

// GoogleTest needs test names that are unique and free of spaces, so `what` goes through
// case_name, and two rows must not share the same `what`.
INSTANTIATE_TEST_SUITE_P(Table, BadSweepFile, ::testing::ValuesIn(kBadSweeps),
                         [](const auto& info) { return testing_support::case_name(info.param.what); });

// Input built to break a parser: it is refused with a SweepError like any
// other bad file, never a crash or another exception.
TEST(SweepFile, HostileInputIsRefusedWithASweepError) {
  // The base value sits inside the sweep object, so a text nested 100000 deep is 100001 deep for
  // the parser.
  auto sweep_with_base = [](const std::string& base) {
    return R"({"steps": 3, "grid": {"delta": [0.1]}, "replicates": 1, "base": )" + base + "}";
  };
  // Nothing is put in the middle, so the object form has an innermost {"a":} that is not valid
  // JSON. The expected message is still the one about depth, which means that the nesting must be
  // refused before the parser gets that far.
  auto nested = [](std::size_t depth, const char* open, const char* close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  // Owns its text, unlike BadSweep, because several cases are put together at run time.
  struct Hostile {
    const char* what;
    std::string json;
    const char* message_part;
  };
  // The message part is a piece of the offending input where there is one. For the 400-digit
  // number only "999" is expected, since a message below 300 characters cannot quote it whole.
  const Hostile cases[] = {
      {"lists nested 100000 deep", sweep_with_base(nested(100000, "[", "]")), "nested deeper than"},
      {"objects nested 100000 deep", sweep_with_base(nested(100000, R"({"a":)", "}")), "nested deeper than"},
      {"unclosed nesting", std::string(200000, '['), "nested deeper than"},
      {"real overflowing a double", R"({"steps": 3, "grid": {"delta": [1e400]}, "replicates": 1})", "1e400"},
      {"negative real overflowing", R"({"steps": 3, "grid": {"delta": [-1e400]}, "replicates": 1})", "-1e400"},
      {"400-digit whole number",
       R"({"steps": )" + std::string(400, '9') + R"(, "grid": {"delta": [0.1]}, "replicates": 1})", "999"},
      {"invalid UTF-8 in a key", "{\"st\xff\xfeps\": 3}", "not valid JSON"},
  };
  for (const Hostile& c : cases) {
    try {
      parse_sweep(c.json);
      // ADD_FAILURE records the failure and lets the loop go on to the next case, where FAIL would
      // end the test.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const SweepError& error) {
      const std::string message = error.what();
      // These are refused as a whole text, so the message starts with "sweep: " even when the bad
      // number stands inside grid.delta or steps.
      EXPECT_TRUE(message.starts_with("sweep: ")) << c.what << ": " << message;
      EXPECT_NE(message.find(c.message_part), std::string::npos) << c.what << ": " << message;
      EXPECT_LT(message.size(), 300u) << c.what;
    }
  }
}

// The depth a sweep needs (the grid's lists sit three levels down) is far
// below the limit; nesting up to the limit is read (and refused for its type).
TEST(SweepFile, NestingUpToTheLimitIsParsed) {
  // The sweep object and the base object take two levels, and the lists take the other
  // kMaxSweepJsonDepth - 2, which lands exactly on the limit. With a limit of 10 that would be 1 +
  // 1 + 8. One more list would bring the error about depth instead.
  std::string base = R"({"delta": )";
  for (int i = 0; i < kMaxSweepJsonDepth - 2; ++i) base += "[";
  for (int i = 0; i < kMaxSweepJsonDepth - 2; ++i) base += "]";
  base += "}";
  try {
    parse_sweep(R"({"steps": 3, "grid": {"xi": [0.1]}, "replicates": 1, "base": )" + base + "}");
    FAIL() << "accepted";
  } catch (const SweepError& error) {
    // An error that names base.delta can only come after the whole text was read as JSON, so it
    // shows that the depth was accepted.
    EXPECT_TRUE(std::string(error.what()).starts_with("base.delta: must be a number")) << error.what();
  }
}

TEST(SweepFile, ReadsEveryFieldAndKeepsTheGridInFileOrder) {
  // The entropy seed is the largest unsigned 64-bit number, which a trip through a double or a
  // signed integer would change.
  const Sweep sweep = parse_sweep(R"({
    "steps": 120, "replicates": 5, "entropy_seed": 18446744073709551615,
    "base": {"init_households": 300, "theta": 0.05, "alpha": 1},
    "grid": {"pi": [0.1, 0.3], "beta": [10, 50, 90]},
    "series": ["Total Production", "Mean Price"]
  })");
  EXPECT_EQ(sweep.steps, 120);
  EXPECT_EQ(sweep.replicates, 5);
  EXPECT_EQ(sweep.entropy_seed, 18446744073709551615ULL);
  EXPECT_EQ(sweep.base.init_households, 300);
  EXPECT_EQ(sweep.base.theta, 0.05);
  EXPECT_EQ(sweep.base.alpha, 1.0);       // a whole JSON number is a fine real
  EXPECT_EQ(sweep.base.init_firms, 100);  // untouched defaults stay
  // Stops the test here when an axis is missing, since the lines below index into the grid.
  ASSERT_EQ(sweep.grid.size(), 2u);
  EXPECT_STREQ(sweep.grid[0].parameter->name, "pi");  // file order, not name order
  EXPECT_STREQ(sweep.grid[1].parameter->name, "beta");
  // Whole parameters keep their value in `whole` and real ones in `real`; beta is a whole
  // parameter.
  EXPECT_EQ(sweep.grid[1].values[2].whole, 90);
  // Two values of pi times three of beta give 6 points, and five replicates of each give 30 runs.
  EXPECT_EQ(sweep.grid_points(), 6);
  EXPECT_EQ(sweep.total_runs(), 30);
  // In the full label table Mean Price comes before Total Production, so this shows that the
  // chosen order is kept rather than sorted.
  EXPECT_EQ(sweep.series, (std::vector<std::string>{"Total Production", "Mean Price"}));
}

// JSON writers (Python's json with numpy values, for one) often give whole numbers as 200.0.
TEST(SweepFile, WholeParameterTakesAFloatWithAWholeValue) {
  // Covers both places where a whole parameter can be given as a float, base and grid, and mixes
  // the two spellings on one axis.
  const Sweep sweep = parse_sweep(R"({"steps": 2, "base": {"init_households": 200.0},
                                      "grid": {"beta": [10.0, 20]}, "replicates": 1})");
  EXPECT_EQ(sweep.base.init_households, 200);
  EXPECT_EQ(sweep.grid[0].values[0].whole, 10);
  EXPECT_EQ(sweep.grid[0].values[1].whole, 20);
  // The comma right after 200 rules out 200.0, so both spellings of the value end in the same
  // canonical text.
  EXPECT_NE(canonical_sweep_json(sweep).find("\"init_households\": 200,"), std::string::npos);
  // 10.0 becomes the whole number 10 before values are compared, so the axis repeats a value and
  // is refused.
  EXPECT_THROW(parse_sweep(R"({"steps": 2, "grid": {"beta": [10.0, 10]}, "replicates": 1})"), SweepError);
}

TEST(SweepFile, WarnsForEachParameterNoRuleReads) {
  const Sweep sweep = parse_sweep(R"({"steps": 2, "base": {"alpha": 1, "theta": 0.1},
                                      "grid": {"Theta": [0.1, 0.2]}, "replicates": 1})");
  // Three parameters are set but only two warnings come back: theta is read by a rule and gives
  // none. The base warning stands before the grid warning.
  ASSERT_EQ(sweep.warnings.size(), 2u);
  EXPECT_EQ(sweep.warnings[0], "base.alpha: alpha is read by no rule: setting it has no effect on the economy");
  EXPECT_TRUE(sweep.warnings[1].starts_with("grid.Theta: Theta is read by no rule")) << sweep.warnings[1];
  // Theta and theta are two different parameters that differ only in case, so the unread one is
  // accepted as valid and the hint is what reveals a slip.
  EXPECT_NE(sweep.warnings[1].find("did you mean theta?"), std::string::npos) << sweep.warnings[1];
  // The counterpart: a sweep that sets only a parameter in use has no warnings at all.
  EXPECT_TRUE(parse_sweep(R"({"steps": 2, "grid": {"theta": [0.1]}, "replicates": 1})").warnings.empty());
}

TEST(SweepFile, WarnsForAVariantsOwnParameterWithoutItsVariant) {
  // The part of the warning that is the same wherever the parameter was set; each case puts its
  // own place in front of it.
  const std::string off =
      "reserve_share is read only by the variant firm_reserve, which this run does not use, so it changes nothing";
  struct Case {
    const char* text;
    std::vector<std::string> warnings;
  };
  // The same parameter is set in base, in the grid and in a point. Turning the variant on in base
  // silences the warning. In the list of points it is judged point by point, counting from 1:
  // point 1 lacks firm_reserve and is named, point 2 has it and is not.
  const Case cases[] = {
      {R"({"steps": 2, "base": {"reserve_share": 0.35}, "grid": {"theta": [0.1]}, "replicates": 1})",
       {"base.reserve_share: " + off}},
      {R"({"steps": 2, "base": {"variants": ["firm_reserve"], "reserve_share": 0.1}, "grid": {"theta": [0.1]},
           "replicates": 1})",
       {}},
      {R"({"steps": 2, "grid": {"reserve_share": [0.1, 0.2]}, "replicates": 1})", {"grid.reserve_share: " + off}},
      {R"({"steps": 2, "points": [{"reserve_share": 0.1}, {"variants": ["firm_reserve"], "reserve_share": 0.2}],
           "replicates": 1})",
       {"point 1, reserve_share: " + off}},
  };
  // Comparing whole vectors also fails on an extra or a missing warning, so the empty list in the
  // second case means that no warning may appear.
  for (const Case& c : cases) EXPECT_EQ(parse_sweep(c.text).warnings, c.warnings) << c.text;
}

TEST(SweepFile, DefaultsToEntropySeedZeroAndAllSixteenSeries) {
  const Sweep sweep = parse_sweep(R"({"steps": 1, "grid": {"delta": [0.1]}, "replicates": 1})");
  EXPECT_EQ(sweep.entropy_seed, 0u);
  EXPECT_FALSE(sweep.common_random_numbers);
  // Must stop the test on failure, because the loop below reads sixteen entries.
  ASSERT_EQ(sweep.series.size(), 16u);
  // Checks the order as well as the labels: by default the series follow the order of
  // kSeriesLabels.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(sweep.series[i], MacroModel::kSeriesLabels[i]);
}

TEST(SweepFile, CanonicalFormReadsBackAsTheSameSweepAndIsStable) {
  // 0.30000000000000004 is the double right after 0.3. Written with too few digits it would read
  // back as 0.3, so it tests that reals are written in full.
  const Sweep sweep = parse_sweep(R"({
    "steps": 7, "replicates": 3, "entropy_seed": 99,
    "base": {"init_households": 80, "delta": 0.1},
    "grid": {"theta": [0.1, 0.30000000000000004], "n": [2, 3]},
    "series": ["Min Wage"]
  })");
  const std::string canonical = canonical_sweep_json(sweep);
  const Sweep again = parse_sweep(canonical);
  // Compares the two sweeps, while the next check compares the texts: writing the sweep that was
  // read back has to give the same characters again.
  EXPECT_EQ(sweep_difference(sweep, again), "");
  EXPECT_EQ(canonical_sweep_json(again), canonical);
  EXPECT_EQ(again.grid[0].values[1].real, 0.30000000000000004);         // reals survive exactly
  EXPECT_NE(canonical.find("\"init_firms\": 100"), std::string::npos);  // every base parameter written out
  // The parser refuses base.seed, so a canonical form that held the model seed could not be read
  // back. The search includes the opening quote and therefore does not match "entropy_seed".
  EXPECT_EQ(canonical.find("\"seed\""), std::string::npos);
  EXPECT_NE(canonical.find("\"common_random_numbers\": false"), std::string::npos);
  // Uses true because false is the default: a flag lost on the way would otherwise go unnoticed.
  // The text has neither grid nor points, which is a valid sweep too.
  const Sweep crn = parse_sweep(R"({"steps": 1, "replicates": 1, "common_random_numbers": true})");
  EXPECT_TRUE(parse_sweep(canonical_sweep_json(crn)).common_random_numbers);
  // A sweep without measures or outcomes is written as before: neither field appears.
  EXPECT_EQ(canonical.find("\"measures\""), std::string::npos);
  EXPECT_EQ(canonical.find("\"outcomes\""), std::string::npos);
}

TEST(SweepFile, PanelReadsBackFromTheCanonicalFormAndSetsTheSweepApart) {
  // Gives only `every`, so the checks below also fix the defaults: no field list and no gzip.
  const Sweep all = parse_sweep(R"({"steps": 6, "replicates": 1, "panel": {"every": 3}})");
  ASSERT_TRUE(all.panel);
  EXPECT_EQ(all.panel->every, 3);
  // An empty list stands for every field.
  EXPECT_TRUE(all.panel->fields.empty());
  EXPECT_FALSE(all.panel->gzip);
  const std::string canonical = canonical_sweep_json(all);
  EXPECT_NE(canonical.find("\"daily_produces\""), std::string::npos);  // every field written out
  // The sweep in memory has an empty field list and the one read back has every name spelled out,
  // yet the two have to count as the same sweep.
  EXPECT_EQ(sweep_difference(all, parse_sweep(canonical)), "");
  // Sets all three panel settings away from their defaults, so that losing one of them in the
  // canonical form would show as a difference.
  const Sweep some =
      parse_sweep(R"({"steps": 6, "replicates": 1, "panel": {"every": 3, "fields": ["m"], "gzip": true}})");
  EXPECT_EQ(sweep_difference(some, parse_sweep(canonical_sweep_json(some))), "");
  // rfind with position 0 can match only at the very start, so this asks whether the text begins
  // with "panel (". The rest of the wording is left open.
  EXPECT_EQ(sweep_difference(all, some).rfind("panel (", 0), 0u);
  // A sweep with a panel and one without must differ as well, even though every other field is
  // equal.
  EXPECT_EQ(sweep_difference(all, parse_sweep(R"({"steps": 6, "replicates": 1})")).rfind("panel (", 0), 0u);
}

TEST(SweepFile, MeasuresFollowTheTableOrderAndOutcomesReadBack) {
  // Both lists put hires first, so that the sorted measures can be told apart from the outcomes,
  // which keep the order of the file.
  const Sweep sweep = parse_sweep(R"({"steps": 6, "replicates": 1, "series": ["Mean Price"],
      "measures": ["hires", "household_money_gini"], "outcomes": {"burn_in": 2, "series": ["hires", "Mean Price"]}})");
  EXPECT_EQ(sweep.measures, (std::vector<std::string>{"household_money_gini", "hires"}));
  // The columns are the kept series first and the measures after them.
  EXPECT_EQ(sweep.columns(), (std::vector<std::string>{"Mean Price", "household_money_gini", "hires"}));
  // Stops the test when the outcomes are missing, since the lines below read through `outcomes`.
  ASSERT_TRUE(sweep.outcomes);
  EXPECT_EQ(sweep.outcomes->burn_in, 2);
  // Series and measures may be mixed here, and the order of the file stays: hires comes before
  // Mean Price although the columns have them the other way round.
  EXPECT_EQ(sweep.outcomes->series, (std::vector<std::string>{"hires", "Mean Price"}));
  const Sweep again = parse_sweep(canonical_sweep_json(sweep));
  EXPECT_EQ(sweep_difference(sweep, again), "");
  EXPECT_EQ(again.columns(), sweep.columns());
  // Without a series list the outcomes describe every column the runs give.
  const Sweep every = parse_sweep(R"({"steps": 6, "replicates": 1, "measures": "all", "outcomes": {"burn_in": 0}})");
  EXPECT_EQ(every.outcomes->series, every.columns());
  // No series list was given, so all sixteen series are kept and the measures are added to them.
  EXPECT_EQ(every.columns().size(), 16u + every.measures.size());
}

TEST(SweepFile, DifferenceNamesTheFirstFieldThatChanged) {
  // Serves as the sweep "there" in every comparison below. It spells out xi as 0.01, while most of
  // the changed sweeps leave xi out.
  const std::string base = R"({"steps": 10, "replicates": 2, "entropy_seed": 1, "base": {"xi": 0.01},
                               "grid": {"delta": [0.1, 0.2]}, "series": ["Mean Price"]})";
  const Sweep there = parse_sweep(base);
  // `difference` is the full text expected from sweep_difference, and an empty one means that the
  // two sweeps count as the same.
  struct Change {
    const char* json;
    const char* difference;
  };
  // Each row changes one thing against `base`, so the text can name only that field. Rows without
  // a base field still match on xi because 0.01 is its default; a new default would make them
  // report base.xi as well. The order of grid values counts: [0.1, 0.2] and [0.2, 0.1] are
  // different sweeps.
  const Change changes[] = {
      {R"({"steps": 11, "replicates": 2, "entropy_seed": 1, "grid": {"delta": [0.1, 0.2]}, "series": ["Mean Price"]})",
       "steps (10 there, 11 here)"},
      {R"({"steps": 10, "replicates": 3, "entropy_seed": 1, "grid": {"delta": [0.1, 0.2]}, "series": ["Mean Price"]})",
       "replicates (2 there, 3 here)"},
      {R"({"steps": 10, "replicates": 2, "entropy_seed": 2, "grid": {"delta": [0.1, 0.2]}, "series": ["Mean Price"]})",
       "entropy_seed (1 there, 2 here)"},
      {R"({"steps": 10, "replicates": 2, "entropy_seed": 1, "grid": {"delta": [0.2, 0.1]}, "series": ["Mean Price"]})",
       "grid.delta ([0.1, 0.2] there, [0.2, 0.1] here)"},
      {R"({"steps": 10, "replicates": 2, "entropy_seed": 1, "grid": {"theta": [0.1, 0.2]}, "series": ["Mean Price"]})",
       "grid parameters ([delta] there, [theta] here)"},
      {R"({"steps": 10, "replicates": 2, "entropy_seed": 1, "base": {"xi": 0.02}, "grid": {"delta": [0.1, 0.2]},
          "series": ["Mean Price"]})",
       "base.xi (0.01 there, 0.02 here)"},
      {R"({"steps": 10, "replicates": 2, "entropy_seed": 1, "grid": {"delta": [0.1, 0.2]}, "series": ["Max Price"]})",
       "series ([\"Mean Price\"] there, [\"Max Price\"] here)"},
      {R"({"steps": 10, "replicates": 2, "entropy_seed": 1, "grid": {"delta": [0.1, 0.2]}, "series": ["Mean Price"],
          "common_random_numbers": true})",
       "common_random_numbers (false there, true here)"},
      {R"({"steps": 10, "replicates": 2, "entropy_seed": 1, "grid": {"delta": [0.1, 0.2]}, "series": ["Mean Price"],
          "measures": ["hires"]})",
       "measures ([] there, [hires] here)"},
      {R"({"steps": 10, "replicates": 2, "entropy_seed": 1, "grid": {"delta": [0.1, 0.2]}, "series": ["Mean Price"],
          "outcomes": {"burn_in": 3}})",
       "outcomes (none there, burn_in 3, series [Mean Price] here)"},
      // Spelling out a default, or leaving it out, is the same sweep.
      {R"({"steps": 10, "replicates": 2, "entropy_seed": 1, "base": {"init_firms": 100},
          "grid": {"delta": [0.1, 0.2]}, "series": ["Mean Price"]})",
       ""},
  };
  for (const auto& change : changes) {
    // The order of the arguments matters: the first sweep is reported as "there" and the second as
    // "here", so steps 10 against 11 reads "steps (10 there, 11 here)".
    EXPECT_EQ(sweep_difference(there, parse_sweep(change.json)), change.difference) << change.json;
  }
}

}  // namespace
}  // namespace hm
