#include "toolkit/run_streams.hpp"

namespace hm {

void RunStreams::seed_entropy(std::uint64_t seed) {
  entropy.seed(seed);
  entropy_seed_ = std::to_string(seed);
  outputs_at_seed_ = entropy.outputs();
}

void RunStreams::seed_entropy_decimal(std::string_view decimal) {
  entropy.seed_decimal(decimal);  // throws before anything changes
  // Leading zeros name the same number: record it as plain decimal.
  const std::size_t first = decimal.find_first_not_of('0');
  entropy_seed_ = first == std::string_view::npos ? "0" : std::string(decimal.substr(first));
  outputs_at_seed_ = entropy.outputs();
}

void RunStreams::ensure_entropy_seeded() {
  if (entropy_seeded()) return;
  entropy_seed_ = entropy.seed_from_system();
  outputs_at_seed_ = entropy.outputs();
}

void RunStreams::set_lines(LineSink* sink) { lines_ = sink ? sink : &standard_output_sink(); }

}  // namespace hm
