// Month-end settlement on hand-built economies: wages paid in household id
// order as far as the employer's money reaches, then every firm's money paid
// out in proportion to household money, or to no one when households hold
// nothing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "economy_fixture.hpp"

namespace hm {
namespace {

using test::clear_links;
using test::hire;

class Settlement : public ::testing::Test {
 protected:
  void SetUp() override {
    model = test::build_model(test::small_parameters());
    clear_links(*model);
    for (auto& h : model->Household_list) {
      h.m = 0.0;
      h.dividend = 9.0;  // a stale value every settlement must overwrite
    }
    for (auto& f : model->Firm_list) {
      f.m = 0.0;
      f.w = 1.0;
    }
  }

  std::vector<double> money() const {
    std::vector<double> m;
    for (const auto& h : model->Household_list) m.push_back(h.m);
    return m;
  }
  std::vector<double> dividends() const {
    std::vector<double> d;
    for (const auto& h : model->Household_list) d.push_back(h.dividend);
    return d;
  }

  std::unique_ptr<MacroModel> model;
};

TEST_F(Settlement, ShortMoneyPaysLowestIdsFirstWhateverTheWorkerOrder) {
  // Firm 0 has four workers, listed out of id order, and money for 2.5 wages.
  for (HouseholdId h : {3u, 1u, 0u, 2u}) hire(*model, h, 0);
  model->Firm_list[0].m = 2.5;
  model->firms_pay_wages();
  EXPECT_EQ(money(), (std::vector<double>{1.0, 1.0, 0.5, 0.0}));
  EXPECT_EQ(model->Firm_list[0].m, 0.0);
  EXPECT_EQ(model->Firm_list[0].m_buffer, 0.0);
}

TEST_F(Settlement, FirmWithoutMoneyPaysNothing) {
  hire(*model, 0, 1);
  hire(*model, 1, 2);
  model->Firm_list[2].m = 3.0;
  model->firms_pay_wages();
  EXPECT_EQ(money(), (std::vector<double>{0.0, 1.0, 0.0, 0.0}));
  EXPECT_EQ(model->Firm_list[2].m, 2.0);
}

TEST_F(Settlement, DividendsShareAllFirmMoneyInProportionToMoneyAfterWages) {
  // Household 1 works for firm 0 (wage 1, money 1.5); the others are
  // unemployed and still share in proportion to their money.
  model->Household_list[0].m = 1.0;
  model->Household_list[1].m = 2.0;
  model->Household_list[3].m = 4.0;
  hire(*model, 1, 0);
  model->Firm_list[0].m = 1.5;
  model->Firm_list[3].m = 2.0;  // no workers: all of it is profit
  model->Firm_list[6].m = 4.5;
  model->firms_pay_wages();
  model->firms_pay_profits();
  // After wages: money 1, 3, 0, 4 (total 8); profit 0.5 + 2 + 4.5 = 7.
  EXPECT_EQ(dividends(), (std::vector<double>{7.0 * (1.0 / 8.0), 7.0 * (3.0 / 8.0), 0.0, 7.0 * (4.0 / 8.0)}));
  EXPECT_EQ(money(), (std::vector<double>{1.0 + 0.875, 3.0 + 2.625, 0.0, 4.0 + 3.5}));
  for (const auto& f : model->Firm_list) EXPECT_EQ(f.m, 0.0);
}

TEST_F(Settlement, NoHouseholdMoneyMeansNoDividendsAndFirmMoneyStillCleared) {
  for (const std::vector<double>& household_money :
       {std::vector<double>{0.0, 0.0, 0.0, 0.0}, std::vector<double>{-1.0, 0.5, 0.0, 0.0}}) {
    SetUp();
    for (std::size_t i = 0; i < 4; ++i) model->Household_list[i].m = household_money[i];
    model->Firm_list[0].m = 5.0;
    model->Firm_list[5].m = 1.25;
    model->firms_pay_wages();
    model->firms_pay_profits();
    EXPECT_EQ(dividends(), (std::vector<double>{0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(money(), household_money);
    for (const auto& f : model->Firm_list) EXPECT_EQ(f.m, 0.0);
  }
}

TEST_F(Settlement, NoFirmMoneyMeansZeroDividendsAndUnchangedMoney) {
  model->Household_list[0].m = 2.0;
  model->Household_list[2].m = 1.0;
  model->firms_pay_profits();
  EXPECT_EQ(dividends(), (std::vector<double>{0.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(money(), (std::vector<double>{2.0, 0.0, 1.0, 0.0}));
}

}  // namespace
}  // namespace hm
