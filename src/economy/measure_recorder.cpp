// The measures' computation from the agents, and the model's side of
// recording them (MacroModel::record_measures and the destructor that owns
// the recorder).
#include "economy/measure_recorder.hpp"

#include <algorithm>
#include <cstdint>

#include "economy/measure_table.hpp"
#include "economy/model.hpp"
#include "toolkit/distribution_stats.hpp"

namespace hm {
namespace {

// Goods are summed over the firms in 128 bits, so neither a firm's monthly output nor the running
// total can overflow on the way; only the finished sum becomes a double. The __extension__ keeps
// pedantic builds from warning about the non-standard type.
__extension__ typedef __int128 Wide;

// Rebuilds out with one value per agent and leaves it ascending, the order the *_of_sorted
// functions rely on.
void fill_field(const MacroModel& model, MeasuredField field, std::vector<double>& out) {
  out.clear();
  switch (field) {
    case MeasuredField::household_money:
      for (const Household& household : model.Household_list) out.push_back(household.m);
      break;
    case MeasuredField::household_wage:
      for (const Household& household : model.Household_list) {
        // The wage is what the employer pays, not household.w, which is the reservation wage.
        // Households without an employer are left out, so this field can be shorter than the
        // household list, or empty; front() also needs a live entry.
        if (!household.connections_typeB.empty()) out.push_back(model.Firm_list[household.connections_typeB.front()].w);
      }
      break;
    case MeasuredField::firm_price:
      for (const Firm& firm : model.Firm_list) out.push_back(firm.p);
      break;
    case MeasuredField::firm_workers:
      for (const Firm& firm : model.Firm_list) out.push_back(static_cast<double>(firm.connections_typeB.size()));
      break;
    case MeasuredField::firm_money:
      for (const Firm& firm : model.Firm_list) out.push_back(firm.m);
      break;
    case MeasuredField::firm_stock:
      for (const Firm& firm : model.Firm_list) out.push_back(static_cast<double>(firm.inv));
      break;
  }
  std::sort(out.begin(), out.end());
}

double statistic_of(std::span<const double> sorted, SummaryStatistic statistic) {
  switch (statistic) {
    case SummaryStatistic::mean:
      return population_mean(sorted);
    case SummaryStatistic::sd:
      return population_sd(sorted);
    case SummaryStatistic::gini:
      return gini_of_sorted(sorted);
    case SummaryStatistic::p10:
      return percentile_of_sorted(sorted, 10.0);
    case SummaryStatistic::p50:
      return percentile_of_sorted(sorted, 50.0);
    case SummaryStatistic::p90:
      return percentile_of_sorted(sorted, 90.0);
    case SummaryStatistic::top10_share:
      return top_tenth_share_of_sorted(sorted);
  }
  // Reached only by a value outside the enumerators, since every case above returns.
  return 0.0;
}

template <class Agents, class Test>
double count_of(const Agents& agents, Test&& test) {
  std::int64_t count = 0;
  for (const auto& agent : agents) count += test(agent) ? 1 : 0;
  return static_cast<double>(count);
}

}  // namespace

// Firms without customers carry no weight. With prices 2 and 4 and 3 and 1 customers the result is
// (6 + 4) / 4 = 2.5.
double customer_weighted_price(const MacroModel& model) {
  ExactSum weighted;
  std::uint64_t customers = 0;
  for (const Firm& firm : model.Firm_list) {
    const std::size_t count = firm.connections_typeA.size();
    customers += count;
    weighted.add(firm.p * static_cast<double>(count));
  }
  return customers == 0 ? 0.0 : weighted.sum() / static_cast<double>(customers);
}

MeasureRecorder::MeasureRecorder(std::vector<std::size_t> selected, const MacroModel& model)
    : selected_(std::move(selected)), previous_price_(customer_weighted_price(model)) {}

void MeasureRecorder::open_trade(const MacroModel& model) {
  stock_at_open_.clear();
  // Starts a fresh sum, so nothing of an earlier month stays in it. Opening money goes in negated
  // here and close_trade() adds the closing money: firms going from 100 to 130 and from 50 to 45
  // leave 25.
  trade_value_ = ExactSum{};
  for (const Firm& firm : model.Firm_list) {
    stock_at_open_.push_back(firm.inv);
    trade_value_.add(-firm.m);
  }
  trade_open_ = true;
}

void MeasureRecorder::close_trade(const MacroModel& model) {
  // Zeroed before the early return, so a close without a matching open reports no trade instead of
  // repeating the month before.
  goods_sold_ = 0.0;
  goods_value_ = 0.0;
  if (!trade_open_ || stock_at_open_.size() != model.Firm_list.size()) return;
  Wide sold = 0;
  for (std::size_t f = 0; f < model.Firm_list.size(); ++f) {
    const Firm& firm = model.Firm_list[f];
    // Sales follow from the stock balance: opening stock less closing stock plus the month's
    // output. A firm that opens with 50, makes 60 and closes with 30 sold 80. Output is taken from
    // daily_produces as it stands at the close, so that must be the rate the firm had on every day
    // of the month. The casts come first so that the arithmetic is done in Wide.
    sold += static_cast<Wide>(stock_at_open_[f]) - firm.inv +
            static_cast<Wide>(firm.daily_produces) * MacroModel::kDaysPerMonth;
    trade_value_.add(firm.m);
  }
  goods_sold_ = static_cast<double>(sold);
  goods_value_ = trade_value_.sum();
  trade_open_ = false;
}

// Needs close_trade() to have run for the month, as goods_sold_ and goods_value_ are only copied
// here. The price is worked out even when no selected measure uses it, because next month's
// inflation needs it as its base.
void MeasureRecorder::collect(const MacroModel& model) {
  const auto table = measure_table();
  const MonthFlows& flows = model.month_flows;
  const double price = customer_weighted_price(model);
  // A price going from 2.0 to 2.1 gives 0.05. A previous price of 0, as when no firm had a
  // customer, gives 0 instead of a division by zero.
  const double inflation = previous_price_ != 0.0 ? price / previous_price_ - 1.0 : 0.0;
  // Must follow the inflation line, which still needs the old price.
  previous_price_ = price;
  // The flag is needed because filled_field starts out as a real field, which would otherwise look
  // already gathered.
  bool field_filled = false;
  MeasuredField filled_field = MeasuredField::household_money;
  // The table lists a field's statistics together, so each field is gathered and sorted once.
  auto sorted_field = [&](MeasuredField field) -> std::span<const double> {
    // The returned span views sorted_, which the next different field overwrites, so each result
    // must be used before another field is asked for.
    if (!field_filled || filled_field != field) {
      fill_field(model, field, sorted_);
      field_filled = true;
      filled_field = field;
    }
    return sorted_;
  };
  for (const std::size_t position : selected_) {
    const MeasureInfo& info = table[position];
    double value = 0.0;
    switch (info.month) {
      // Here none means that the entry is a statistic of an agent field, not that there is nothing
      // to record.
      case MonthMeasure::none:
        value = statistic_of(sorted_field(info.field), info.statistic);
        break;
      case MonthMeasure::customer_weighted_price:
        value = price;
        break;
      case MonthMeasure::inflation:
        value = inflation;
        break;
      case MonthMeasure::hires:
        // A move from one job straight to another counts in update_type_b() as both a hire and a
        // quit, so it also appears under separations.
        value = static_cast<double>(flows.hires);
        break;
      case MonthMeasure::separations_fired:
        value = static_cast<double>(flows.fired);
        break;
      case MonthMeasure::separations_quit:
        value = static_cast<double>(flows.quits);
        break;
      case MonthMeasure::separations:
        value = static_cast<double>(flows.fired + flows.quits);
        break;
      case MonthMeasure::supplier_switches_price:
        value = static_cast<double>(flows.price_switches);
        break;
      case MonthMeasure::supplier_switches_quantity:
        value = static_cast<double>(flows.quantity_switches);
        break;
      case MonthMeasure::supplier_switches:
        value = static_cast<double>(flows.price_switches + flows.quantity_switches);
        break;
      case MonthMeasure::price_rises:
        value = static_cast<double>(flows.price_rises);
        break;
      case MonthMeasure::price_cuts:
        value = static_cast<double>(flows.price_cuts);
        break;
      case MonthMeasure::goods_sold:
        value = goods_sold_;
        break;
      case MonthMeasure::goods_value:
        value = goods_value_;
        break;
      case MonthMeasure::firms_without_workers:
        value = count_of(model.Firm_list, [](const Firm& firm) { return firm.connections_typeB.empty(); });
        break;
      case MonthMeasure::unemployed_households:
        value = count_of(model.Household_list, [](const Household& household) { return !household.employed; });
        break;
      case MonthMeasure::firms_below_inventory_band:
        value = static_cast<double>(flows.below_band);
        break;
      case MonthMeasure::firms_above_inventory_band:
        value = static_cast<double>(flows.above_band);
        break;
      case MonthMeasure::household_money_max_share:
        value = largest_share_of_sorted(sorted_field(MeasuredField::household_money));
        break;
      case MonthMeasure::firm_workers_skewness:
        value = population_skewness(sorted_field(MeasuredField::firm_workers));
        break;
      case MonthMeasure::firms_without_workers_share:
        // Without firms the share is 0 rather than 0 / 0, which would put a NaN in the row. With 3
        // of 20 firms empty it is 0.15.
        value = model.Firm_list.empty() ? 0.0 : count_of(model.Firm_list, [](const Firm& firm) {
                                                  return firm.connections_typeB.empty();
                                                }) / static_cast<double>(model.Firm_list.size());
        break;
    }
    // Values are appended in the order of selected_, exactly one per position, which is what lets
    // row() find a month by its offset.
    values_.push_back(value);
  }
  months_ += 1;
}

// Leaves previous_price_ alone: it comes from the model given to the constructor, so the recorder
// has to be made from the loaded model for inflation to carry on.
void MeasureRecorder::restore_rows(const std::vector<std::vector<double>>& rows) {
  values_.clear();
  for (const auto& row : rows) values_.insert(values_.end(), row.begin(), row.end());
  // Counted from the rows, not from values_, so the month count holds even when no measure is
  // selected.
  months_ = rows.size();
}

// Defined here, where MeasureRecorder is a complete type, because destroying the owned recorder
// requires it.
MacroModel::~MacroModel() = default;

void MacroModel::record_measures(std::vector<std::size_t> selected) {
  // Replaces any earlier recorder together with its rows, and takes the model's present price as
  // the base of the next inflation.
  measures_ = std::make_unique<MeasureRecorder>(std::move(selected), *this);
}

}  // namespace hm
