/*
 * Formats each household's line in one reused stack buffer and hands it to the model's line sink,
 * without allocating a string here.
 */
#include "observe/savings.hpp"

#include <algorithm>
#include <charconv>

#include "economy/model.hpp"
#include "toolkit/number_text.hpp"
#include "toolkit/output_sink.hpp"

namespace hm {

void get_household_savings(const MacroModel& model) {
  LineSink& sink = model.streams().lines();
  static constexpr char kPrefix[] = "Household ";
  static constexpr char kMiddle[] = ": Savings = ";
  // Each sizeof also counts a terminating zero that the copies leave out. The 24 characters cover
  // any 64-bit id, which needs at most 20.
  char line[sizeof(kPrefix) + 24 + sizeof(kMiddle) + kNumberTextMax];
  for (const auto& household : model.Household_list) {
    char* out = std::copy(kPrefix, kPrefix + sizeof(kPrefix) - 1, line);
    out = std::to_chars(out, out + 24, household.unique_id).ptr;
    out = std::copy(kMiddle, kMiddle + sizeof(kMiddle) - 1, out);
    out = write_number_text(out, household.m);
    sink.write_line(std::string_view(line, static_cast<std::size_t>(out - line)));
  }
}

}  // namespace hm
