// The firm side of supplier and employment links: appending and removing a
// household in a firm's customer or worker list while keeping the recorded
// positions that make a removal O(1).
#include "economy/model.hpp"

#include <string>

#include "toolkit/error.hpp"

namespace hm {

namespace {

// Keeps two sets of records in step: each firm's lists of customers and workers, and the storage
// position where each household sits in them. Adding appends to the firm's list and records the
// position that push_back returns; removing reads that position back, checks it and leaves a hole.
// When a list asks for compaction, the entries that move get new positions recorded.
// rebuild_link_positions derives the positions afresh from the lists, and stale_link_positions
// counts the links whose position is wrong.
[[noreturn]] void stale_position(const char* list, HouseholdId household, std::uint32_t firm_id) {
  throw Error(ErrorKind::internal, "the recorded place of household " + std::to_string(household) + " in the " + list +
                                       " of firm " + std::to_string(firm_id) + " is out of date");
}

}  // namespace

// Positions form one row of num_typeA entries per household: with num_typeA 7, household 3 and
// slot 2 use entry 3 * 7 + 2 = 23. The slot must be below num_typeA, or the write lands in the
// next household's row.
void MacroModel::add_customer(HouseholdId household, std::size_t slot, FirmIndex firm) {
  const std::size_t position = Firm_list[firm].connections_typeA.push_back(household);
  customer_positions_[household * static_cast<std::size_t>(num_typeA) + slot] = static_cast<std::uint32_t>(position);
}

void MacroModel::remove_customer(HouseholdId household, std::size_t slot, FirmIndex firm) {
  LinkList& customers = Firm_list[firm].connections_typeA;
  const auto stride = static_cast<std::size_t>(num_typeA);
  const std::size_t position = customer_positions_[household * stride + slot];
  // This must come before remove_at, which overwrites whatever sits at the position and lowers the
  // live count without checking.
  if (!customers.holds(position, household)) stale_position("customer list", household, firm_id(firm));
  customers.remove_at(position);
  if (!customers.wants_compaction()) return;
  customers.compact([&](HouseholdId moved, std::size_t to) {
    // The moved household's hint is at the slot where it lists this firm.
    const auto& suppliers = Household_list[moved].connections_typeA;
    // compact reports only who moved, so the slot is found by searching that household's suppliers
    // for this firm.
    for (std::size_t k = 0; k < suppliers.size() && k < stride; ++k) {
      if (suppliers[k] == firm) customer_positions_[moved * stride + k] = static_cast<std::uint32_t>(to);
    }
  });
}

// A household has a single worker position, so it must be removed from an old employer before it
// is added to a new one: adding overwrites the position the removal needs.
void MacroModel::add_worker(HouseholdId household, FirmIndex firm) {
  worker_positions_[household] = static_cast<std::uint32_t>(Firm_list[firm].connections_typeB.push_back(household));
}

void MacroModel::remove_worker(HouseholdId household, FirmIndex firm) {
  LinkList& workers = Firm_list[firm].connections_typeB;
  const std::size_t position = worker_positions_[household];
  if (!workers.holds(position, household)) stale_position("worker list", household, firm_id(firm));
  workers.remove_at(position);
  if (workers.wants_compaction()) compact_workers(Firm_list[firm]);
}

void MacroModel::compact_workers(Firm& firm) {
  firm.connections_typeB.compact(
      [&](HouseholdId moved, std::size_t to) { worker_positions_[moved] = static_cast<std::uint32_t>(to); });
}

void MacroModel::rebuild_link_positions() {
  const auto stride = static_cast<std::size_t>(num_typeA);
  for (std::size_t f = 0; f < Firm_list.size(); ++f) {
    const LinkList& customers = Firm_list[f].connections_typeA;
    // Holes are counted too, because recorded positions are storage positions: in the storage 5,
    // hole, 9 household 9 is at 2, not 1.
    for (std::size_t position = 0; position < customers.storage_size(); ++position) {
      const HouseholdId id = customers.at_storage(position);
      if (id == LinkList::kHole) continue;
      const auto& suppliers = Household_list[id].connections_typeA;
      for (std::size_t k = 0; k < suppliers.size() && k < stride; ++k) {
        if (suppliers[k] == f) customer_positions_[id * stride + k] = static_cast<std::uint32_t>(position);
      }
    }
    const LinkList& workers = Firm_list[f].connections_typeB;
    for (std::size_t position = 0; position < workers.storage_size(); ++position) {
      const HouseholdId id = workers.at_storage(position);
      if (id != LinkList::kHole) worker_positions_[id] = static_cast<std::uint32_t>(position);
    }
  }
}

// Returns 0 when every supplier and employer link leads to its household's own entry; it changes
// nothing and does not throw on a mismatch.
std::size_t MacroModel::stale_link_positions() const {
  const auto stride = static_cast<std::size_t>(num_typeA);
  std::size_t stale = 0;
  for (const Household& household : Household_list) {
    const HouseholdId id = household.unique_id;
    const auto& suppliers = household.connections_typeA;
    for (std::size_t k = 0; k < suppliers.size() && k < stride; ++k) {
      const LinkList& customers = Firm_list[suppliers[k]].connections_typeA;
      const std::uint32_t position = customer_positions_[id * stride + k];
      stale += position < customers.storage_size() && customers.at_storage(position) == id ? 0 : 1;
    }
    for (FirmIndex employer : household.connections_typeB) {
      const LinkList& workers = Firm_list[employer].connections_typeB;
      const std::uint32_t position = worker_positions_[id];
      stale += position < workers.storage_size() && workers.at_storage(position) == id ? 0 : 1;
    }
  }
  return stale;
}

}  // namespace hm
