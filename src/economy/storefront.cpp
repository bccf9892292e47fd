// The day's storefronts: copied out of the firm records and back.
#include "economy/storefront.hpp"

#include "toolkit/huge_pages.hpp"

namespace hm {

DayStorefronts::DayStorefronts(std::span<Firm> firms, std::vector<Storefront>& fronts)
    : firms_(firms), fronts_(fronts) {
  // The old storage is released before the larger block is reserved, so stale storefronts are not
  // copied into it and the two need not exist together.
  if (fronts_.capacity() < firms_.size()) {
    fronts_.clear();
    fronts_.shrink_to_fit();
    reserve_on_huge_pages(fronts_, firms_.size());
  }
  fronts_.resize(firms_.size());
  for (std::size_t i = 0; i < firms_.size(); ++i) {
    const Firm& firm = firms_[i];
    fronts_[i] = Storefront{firm.p, firm.m, firm.inv, firm.d};
  }
}

// Copies back by index, so the firms must keep their order and number during the day.
DayStorefronts::~DayStorefronts() {
  for (std::size_t i = 0; i < firms_.size(); ++i) {
    Firm& firm = firms_[i];
    const Storefront& front = fronts_[i];
    firm.m = front.m;
    firm.inv = front.inv;
    firm.d = front.d;
  }
}

}  // namespace hm
