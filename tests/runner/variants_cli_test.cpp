// household-run with rule variants: --list-variants, --variant refused when
// unknown, repeated or with --resume (status 2, one line); a run with a
// variant names it in its sidecar and remake command; and the unit-cost run
// of the model reference: every firm with workers has a positive mc.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "runner_cli_support.hpp"

namespace hm {
namespace {

using runner_test::read_file;
using runner_test::RunnerCli;

TEST_F(RunnerCli, ListVariantsPrintsTheTable) {
  const auto result = run("--list-variants");
  EXPECT_EQ(result.status, 0);
  for (const char* name : {"unit_labour_cost", "monthly_demand", "closing_vacancies", "vacancy_wages"}) {
    EXPECT_NE(result.out.find(std::string(name) + "\n  meaning:"), std::string::npos) << name;
  }
  EXPECT_NE(run("--help").out.find("--variant NAME"), std::string::npos);
}

struct BadVariantCase {
  const char* name;
  const char* arguments;
  const char* message;
};

class BadVariantOption : public RunnerCli, public ::testing::WithParamInterface<BadVariantCase> {};

TEST_P(BadVariantOption, IsRefusedWithStatusTwoAndOneLine) {
  const auto result = run(GetParam().arguments);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, std::string("household-run: ") + GetParam().message + "\n");
  EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Variants, BadVariantOption,
    ::testing::Values(BadVariantCase{"Misspelt", "--variant vacancy_wage",
                                     "--variant: unknown variant 'vacancy_wage' (did you mean vacancy_wages?)"},
                      BadVariantCase{"Twice", "--variant monthly_demand --variant monthly_demand",
                                     "--variant: variant 'monthly_demand' is named twice"},
                      BadVariantCase{"NoName", "--variant", "--variant needs a value"},
                      BadVariantCase{
                          "WithResume", "--resume x.json --variant monthly_demand",
                          "--variant cannot go with --resume: a resumed run keeps the variants in its state file"}),
    [](const auto& info) { return std::string(info.param.name); });

// The reference's unit-cost run: a mark-up band over cost; every firm with
// workers has a positive cost, edges that are reals, and the run's records
// name the variant. (Prices start 6 to 8 times unit cost, above the band, so
// they can only fall in these months: docs/model.md.)
TEST_F(RunnerCli, UnitLabourCostRunHasCostForEveryFirmWithWorkers) {
  const auto state = dir_ / "state.json";
  const auto series = dir_ / "series.csv";
  const auto result =
      run("--variant unit_labour_cost --set phi_min=1.025 --set phi_max=1.15 --steps 120 "
          "--entropy-seed 3 --state " +
          state.string() + " --series " + series.string());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("--variant unit_labour_cost --entropy-seed 3 --steps 120"), std::string::npos);
  const auto saved = nlohmann::json::parse(read_file(state));
  int with_workers = 0;
  for (const auto& firm : saved["firms"]) {
    if (firm["typeB"].empty()) continue;
    ++with_workers;
    const double mc = firm["mc"].get<double>();
    EXPECT_GT(mc, 0.0) << "firm " << firm["id"];
    EXPECT_EQ(firm["p_max"].get<double>(), 1.15 * mc) << "the edge keeps its real value";
  }
  EXPECT_GT(with_workers, 0);
  const auto sidecar = nlohmann::json::parse(read_file(series.string() + ".run.json"));
  EXPECT_EQ(sidecar["variants"], nlohmann::json::array({"unit_labour_cost"}));
}

// With a mark-up band that reaches the prices the firms start with, prices
// rise as well as fall, and each rise writes its line.
TEST_F(RunnerCli, MarkUpBandAtThePricesMakesPricesRise) {
  const auto result = run("--variant unit_labour_cost --set phi_min=6 --set phi_max=9 --steps 60 --entropy-seed 3");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("increase price: "), std::string::npos);
}

}  // namespace
}  // namespace hm
