// The table of intervention kinds as JSON: every kind of the engine's table,
// in its order, with each field, and the meaning of a money rank.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "observe/intervention_list.hpp"

namespace hm {
namespace {

TEST(InterventionKindsJson, HoldsTheTableInOrder) {
  const nlohmann::json value = nlohmann::json::parse(intervention_kinds_json());
  const std::vector<InterventionKind>& kinds = intervention_kinds();
  ASSERT_EQ(value.at("kinds").size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const nlohmann::json& row = value.at("kinds").at(i);
    EXPECT_EQ(row.at("name"), kinds[i].name);
    EXPECT_EQ(row.at("form"), kinds[i].form);
    EXPECT_EQ(row.at("operators").get<std::vector<std::string>>(), kinds[i].operators);
    EXPECT_EQ(row.at("money_rank"), kinds[i].money_rank);
    EXPECT_EQ(row.at("meaning"), kinds[i].meaning);
    EXPECT_EQ(row.at("limits"), kinds[i].limits);
  }
  EXPECT_EQ(value.at("kinds").back().at("name"), "household_money_levy");
  EXPECT_EQ(value.at("money_rank"), std::string(money_rank_meaning()));
}

}  // namespace
}  // namespace hm
