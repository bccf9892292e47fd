// household-run with rule sets: --list-rules prints the table; --rules NAME
// makes the run its expansion gives (the same series as the variants and
// values spelt out, and a remake command that spells them out); a --set after
// it overrides one of its values; a bad name, a second --rules or --rules
// with --resume is refused with status 2 and one line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "runner_cli_support.hpp"

namespace hm {
namespace {

using runner_test::read_file;
using runner_test::RunnerCli;

constexpr const char* kSmall =
    "--set init_households=60 --set init_firms=10 --set num_typeA=3 --steps 24 "
    "--entropy-seed 4 --quiet ";
constexpr const char* kAdaptiveSpelt =
    "--variant unit_labour_cost --variant monthly_demand --variant closing_vacancies --variant vacancy_wages "
    "--variant money_consumption --variant gated_price_moves --variant gated_quantity_rewiring "
    "--variant firm_reserve --variant adaptive_reservation_wages --variant steady_start --variant prices_find_band "
    "--set phi_min=1.025 --set phi_max=1.15 --set reserve_share=0.1 --set start_money=1.5 ";

TEST_F(RunnerCli, ListRulesPrintsEveryRuleSet) {
  const auto result = run("--list-rules");
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("specified\n  meaning:"), std::string::npos);
  EXPECT_NE(result.out.find("adaptive\n  meaning:"), std::string::npos);
  EXPECT_NE(result.out.find("wage_cut=0.02"), std::string::npos);
  EXPECT_NE(run("--help").out.find("--rules NAME"), std::string::npos);
}

TEST_F(RunnerCli, RulesAreTheirExpansionAndASetAfterThemOverrides) {
  const auto by_name = dir_ / "by_name.csv";
  const auto spelt = dir_ / "spelt.csv";
  const auto named = run(std::string(kSmall) + "--rules adaptive --set wage_cut=0.05 --series " + by_name.string());
  ASSERT_EQ(named.status, 0) << named.err;
  const auto expanded = run(std::string(kSmall) + kAdaptiveSpelt + "--set wage_cut=0.05 --series " + spelt.string());
  ASSERT_EQ(expanded.status, 0) << expanded.err;
  EXPECT_EQ(read_file(by_name), read_file(spelt));
  const auto identity = nlohmann::json::parse(read_file(by_name.string() + ".run.json"));
  EXPECT_EQ(identity["variant_parameters"]["wage_cut"], 0.05);
  EXPECT_EQ(identity["parameters"]["phi_min"], 1.025);
  EXPECT_NE(named.err.find("--set wage_cut=0.05"), std::string::npos) << "the remake command spells out the rules";
  EXPECT_EQ(named.err.find("--rules"), std::string::npos);

  // A --set before --rules is the rule set's to replace.
  const auto before = dir_ / "before.csv";
  ASSERT_EQ(run(std::string(kSmall) + "--set wage_cut=0.05 --rules adaptive --series " + before.string()).status, 0);
  EXPECT_EQ(nlohmann::json::parse(read_file(before.string() + ".run.json"))["variant_parameters"]["wage_cut"], 0.02);
}

struct BadRulesCase {
  const char* name;
  const char* arguments;
  const char* message;
};

class BadRulesOption : public RunnerCli, public ::testing::WithParamInterface<BadRulesCase> {};

TEST_P(BadRulesOption, IsRefusedWithStatusTwoAndOneLine) {
  const auto result = run(GetParam().arguments);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, std::string("household-run: ") + GetParam().message + "\n");
  EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Rules, BadRulesOption,
    ::testing::Values(BadRulesCase{"Misspelt", "--rules adaptve",
                                   "--rules: unknown rule set 'adaptve' (did you mean adaptive?)"},
                      BadRulesCase{"Twice", "--rules adaptive --rules specified",
                                   "--rules is given twice ('adaptive' and 'specified'); give it once"},
                      BadRulesCase{"NoName", "--rules", "--rules needs a value"},
                      BadRulesCase{"WithResume", "--resume x.json --rules adaptive",
                                   "--rules cannot go with --resume: a resumed run keeps the rules in its state file"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hm
