/*
 * Tells whether a model can run a given number of further months without a 64-bit counter
 * overflowing, and describes the first one that might. Each counter is projected forward at a
 * fixed monthly growth, with the month count tested first and then the firms in list order.
 * Nothing in the model is changed, so a caller can refuse a month before starting it.
 */
#include "economy/counter_room.hpp"

#include <limits>

#include "economy/model.hpp"

namespace hm {
namespace {

// Whether `value` plus `months` steps of `per_month` stays within 2^63 - 1.
bool fits(std::int64_t value, std::int64_t months, std::int64_t per_month) {
  std::int64_t growth = 0;
  std::int64_t total = 0;
  // The builtins return true on overflow, and && stops before the sum when the product has already
  // overflowed. With one month at 1 a month, 2^63 - 2 fits and 2^63 - 1 does not.
  return !__builtin_mul_overflow(months, per_month, &growth) && !__builtin_add_overflow(value, growth, &total);
}

std::string no_room(const std::string& counter, std::int64_t value, std::int64_t months) {
  return counter + " is " + std::to_string(value) + ": " + std::to_string(months) +
         (months == 1 ? " more month" : " more months") + " could take it past " +
         std::to_string(std::numeric_limits<std::int64_t>::max()) + ", the largest 64-bit count";
}

}  // namespace

std::string counter_room_problem(const MacroModel& model, std::int64_t months) {
  if (months <= 0) return "";
  if (!fits(model.step_count, months, 1)) return no_room("the month (step_count)", model.step_count, months);
  std::int64_t demand_per_month = 0;
  const VariantSet variants = model.parameters().variants;
  // Worst case for one firm's demand: every household spends its largest possible plan there. With
  // 1000 households and the fixed plan that is 104000 a month.
  const std::int64_t most_planned =
      variants.has(Variant::money_consumption) || variants.has(Variant::income_consumption) ? kMaxMoneyConsumptionPlan
                                                                                            : kMaxMonthlyConsumption;
  if (__builtin_mul_overflow(model.num_households, most_planned, &demand_per_month)) {
    // Capping at the maximum keeps the test strict: one month then fits only if the firm's d is
    // not above 0.
    demand_per_month = std::numeric_limits<std::int64_t>::max();
  }
  for (const Firm& firm : model.Firm_list) {
    const struct {
      const char* field;
      std::int64_t value;
      std::int64_t per_month;
    } counters[] = {{"d (demand seen)", firm.d, demand_per_month},
                    {"open_position", firm.open_position, 1},
                    {"to_fire", firm.to_fire, 1},
                    {"num_months_with_open_positions", firm.num_months_with_open_positions, 1},
                    {"num_months_without_open_positions", firm.num_months_without_open_positions, 1}};
    for (const auto& counter : counters) {
      if (!fits(counter.value, months, counter.per_month)) {
        return no_room("firm " + std::to_string(firm.unique_id) + " " + counter.field, counter.value, months);
      }
    }
  }
  return "";
}

}  // namespace hm
