// The activation schedule gives back the agents in registration order,
// however they were laid out: agents of one array registered in turn share a
// run, and any other order still comes back as registered.
#include "toolkit/random_activation.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace hm {
namespace {

struct WideAgent : Agent {
  WideAgent(std::uint32_t id) : Agent(id, nullptr) {}
  char payload[40] = {};
};

struct Order {
  const char* name;
  std::vector<std::size_t> narrow;  // indices into the narrow array, then
  std::vector<std::size_t> wide;    // into the wide one, registered in this order
  std::size_t runs;
};

class ScheduleOrder : public ::testing::TestWithParam<Order> {};

TEST_P(ScheduleOrder, GivesBackTheAgentsAsRegistered) {
  std::vector<Agent> narrow;
  std::vector<WideAgent> wide;
  for (std::uint32_t i = 0; i < 8; ++i) narrow.emplace_back(i, nullptr);
  for (std::uint32_t i = 0; i < 8; ++i) wide.emplace_back(100 + i);
  RandomActivation schedule(nullptr);
  std::vector<Agent*> registered;
  for (std::size_t i : GetParam().narrow) registered.push_back(&narrow[i]);
  for (std::size_t i : GetParam().wide) registered.push_back(&wide[i]);
  for (Agent* agent : registered) schedule.add(agent);

  ASSERT_EQ(schedule.size(), registered.size());
  for (std::size_t i = 0; i < registered.size(); ++i) EXPECT_EQ(schedule.agent(i), registered[i]) << i;
  EXPECT_EQ(schedule.runs(), GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(
    Toolkit, ScheduleOrder,
    ::testing::Values(Order{"empty", {}, {}, 0}, Order{"one_agent", {3}, {}, 1},
                      Order{"two_arrays_in_order", {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}, 2},
                      Order{"one_of_each", {0}, {0}, 1}, Order{"backwards", {7, 6, 5, 4}, {}, 1},
                      Order{"every_other", {0, 2, 4, 6}, {1, 3, 5}, 2},
                      Order{"scattered", {0, 1, 5, 2, 2, 3}, {4, 0}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Schedule, TicksCountStepsAndTimeOnly) {
  RandomActivation schedule(nullptr);
  schedule.step();
  schedule.step();
  EXPECT_EQ(schedule.steps, 2u);
  EXPECT_EQ(schedule.time, 2u);
  EXPECT_EQ(schedule.size(), 0u);
}

}  // namespace
}  // namespace hm
