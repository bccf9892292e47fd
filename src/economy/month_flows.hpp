// MonthFlows: what the month-start phases did in the month in progress,
// counted as it happens with one integer increment per event (a hire, a
// dismissal, a supplier switch, a price move, a firm's stock outside its
// band). The calendar zeroes it as each month begins; it is read by the
// measures at the month's end and is not part of the model's state: it never
// feeds back into a rule and is not saved in a checkpoint.
#pragma once

#include <cstdint>

namespace hm {

struct MonthFlows {
  std::int64_t hires = 0;              // jobs taken: by unemployed households and by job-to-job moves
  std::int64_t fired = 0;              // dismissals by the firms' quotas
  std::int64_t quits = 0;              // job-to-job moves: the household left its employer for a better wage
  std::int64_t price_switches = 0;     // suppliers swapped for a cheaper firm
  std::int64_t quantity_switches = 0;  // suppliers swapped for leaving demand unmet
  std::int64_t price_rises = 0;
  std::int64_t price_cuts = 0;
  std::int64_t below_band = 0;  // firms whose month-start stock was below their inventory band
  std::int64_t above_band = 0;  // ... above it
};

}  // namespace hm
