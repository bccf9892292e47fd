// The measures: the table and the parsing of a list of names; a model records
// exactly the same run with measures as without (indicators, draws, price
// lines); and on a small stressed economy each flow and count equals the same
// quantity found another way (employment counts, the firms' own counters,
// the constraint cells, the price lines, the day-by-day stock), the
// distribution measures equal independent formulas over the agents.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "economy/measure_recorder.hpp"
#include "economy/measure_table.hpp"
#include "economy/model.hpp"
#include "toolkit/exact_mean.hpp"
#include "toolkit/output_sink.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {
namespace {

std::size_t position_of(const std::string& name) {
  const auto table = measure_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].name == name) return i;
  }
  ADD_FAILURE() << "no measure " << name;
  return 0;
}

TEST(MeasureTable, NamesAreFieldStatisticPairsThenTheMonthMeasuresAllDistinct) {
  const auto table = measure_table();
  std::set<std::string> names;
  const std::regex distribution(
      "(household_money|household_wage|firm_price|firm_workers|firm_money|firm_stock)_"
      "(mean|sd|gini|p10|p50|p90|top10_share)");
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_TRUE(names.insert(table[i].name).second) << table[i].name << " twice";
    EXPECT_EQ(std::regex_match(table[i].name, distribution), i < 42) << table[i].name;
    EXPECT_EQ(table[i].month == MonthMeasure::none, i < 42) << table[i].name;
    EXPECT_FALSE(table[i].meaning.empty() || table[i].formula.empty()) << table[i].name;
  }
  for (const char* name : {"household_money_gini",
                           "household_money_top10_share",
                           "firm_workers_gini",
                           "firm_price_p50",
                           "customer_weighted_price",
                           "inflation",
                           "hires",
                           "separations_fired",
                           "separations_quit",
                           "supplier_switches_price",
                           "supplier_switches_quantity",
                           "supplier_switches",
                           "price_rises",
                           "price_cuts",
                           "goods_sold",
                           "goods_value",
                           "firms_without_workers",
                           "unemployed_households",
                           "firms_below_inventory_band",
                           "firms_above_inventory_band",
                           "household_money_max_share",
                           "firm_workers_skewness",
                           "firms_without_workers_share"}) {
    EXPECT_TRUE(names.count(name)) << name;
  }
}

TEST(MeasureTable, ListsSelectInTableOrder) {
  EXPECT_EQ(select_measures("all").size(), measure_table().size());
  const std::vector<std::size_t> expected{position_of("household_money_gini"), position_of("hires")};
  EXPECT_EQ(select_measures("hires,household_money_gini"), expected);
  EXPECT_EQ(select_measures("household_money_gini,hires"), expected);
}

TEST(MeasureTable, BadListsAreRefusedNamingTheProblem) {
  struct Bad {
    const char* list;
    const char* message_part;
  };
  const Bad cases[] = {
      {"", "an empty measure name"},
      {"hires,,inflation", "an empty measure name"},
      {"hires,", "an empty measure name"},
      {"hires,hires", "'hires' is named twice"},
      {"all,hires", "'all' stands alone"},
      {"houshold_money_gini", "unknown measure 'houshold_money_gini' (did you mean 'household_money_gini'?)"},
      {"Hires", "did you mean 'hires'"},
  };
  for (const Bad& bad : cases) {
    try {
      select_measures(bad.list);
      ADD_FAILURE() << "'" << bad.list << "' was accepted";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::usage) << bad.list;
      EXPECT_NE(std::string(error.what()).find(bad.message_part), std::string::npos) << error.what();
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << error.what();
    }
  }
  const std::string out_of_order[] = {"hires", "inflation"};
  EXPECT_THROW(measures_named(out_of_order), Error);
  const std::string unknown[] = {"hires", "no_such_measure"};
  EXPECT_THROW(measures_named(unknown), Error);
}

class CollectedLines : public LineSink {
 public:
  void write_line(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// The economy of the stressed golden run: small bands and a high theta, so
// that firms fire, cut prices and leave demand unmet.
Parameters stressed() {
  Parameters p;
  p.init_households = 50;
  p.init_firms = 10;
  p.num_typeA = 3;
  p.theta = 0.5;
  p.Phi_max = 0.05;
  p.Phi_min = 0.02;
  p.gamma = 3;
  p.seed = 7;
  return p;
}

struct SteppedRun {
  explicit SteppedRun(const Parameters& params, bool measured) {
    streams->seed_entropy(11);
    streams->set_lines(&lines);
    model = std::make_unique<MacroModel>(params, streams);
    if (measured) model->record_measures(select_measures("all"));
  }
  double measure(const char* name, std::size_t month) const {
    const auto& selected = model->measures()->selected();
    const std::size_t position = position_of(name);
    for (std::size_t i = 0; i < selected.size(); ++i) {
      if (selected[i] == position) return model->measures()->row(month - 1)[i];
    }
    ADD_FAILURE() << name << " is not recorded";
    return 0;
  }
  CollectedLines lines;
  std::shared_ptr<RunStreams> streams = std::make_shared<RunStreams>();
  std::unique_ptr<MacroModel> model;
};

constexpr int kMonths = 36;

TEST(Measures, TheRunIsTheSameWithAndWithoutThem) {
  SteppedRun plain(stressed(), false);
  SteppedRun measured(stressed(), true);
  for (int month = 0; month < kMonths; ++month) {
    plain.model->step();
    measured.model->step();
  }
  for (std::size_t i = 0; i < MacroModel::kSeriesLabels.size(); ++i) {
    const auto& a = plain.model->datacollector.series_at(i);
    const auto& b = measured.model->datacollector.series_at(i);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t row = 0; row < a.size(); ++row) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(a[row]), std::bit_cast<std::uint64_t>(b[row]))
          << MacroModel::kSeriesLabels[i] << " month " << row + 1;
    }
  }
  EXPECT_EQ(plain.streams->entropy.outputs(), measured.streams->entropy.outputs());
  EXPECT_EQ(plain.streams->model.outputs(), measured.streams->model.outputs());
  EXPECT_EQ(plain.lines.lines, measured.lines.lines);
  for (std::size_t h = 0; h < plain.model->Household_list.size(); ++h) {
    EXPECT_EQ(plain.model->Household_list[h].m, measured.model->Household_list[h].m) << "household " << h;
  }
  EXPECT_EQ(measured.model->measures()->length(), static_cast<std::size_t>(kMonths));
}

// Each flow and count, month by month, against the same quantity found from
// the agents before and after the month, or from the price lines.
TEST(Measures, FlowsAndCountsEqualWhatTheAgentsShow) {
  SteppedRun run(stressed(), true);
  MacroModel& model = *run.model;
  const auto employed = [&] {
    std::int64_t count = 0;
    for (const auto& h : model.Household_list) count += h.employed ? 1 : 0;
    return count;
  };
  const auto firm_total = [&](std::int64_t Firm::*field) {
    std::int64_t total = 0;
    for (const auto& f : model.Firm_list) total += f.*field;
    return total;
  };
  double totals[6] = {};  // fired, quits, quantity switches, price switches, cuts, above band
  for (std::size_t month = 1; month <= kMonths; ++month) {
    const std::int64_t employed_before = employed();
    const std::int64_t positions_before = firm_total(&Firm::open_position);
    const std::int64_t quotas_before = firm_total(&Firm::to_fire);
    // The households that met unmet demand last month.
    std::int64_t short_of_goods = 0;
    for (const auto& h : model.Household_list) {
      const std::int32_t* cells = model.matrix_a_constraints.row_of(h.unique_id);
      std::int64_t unmet = 0;
      for (std::size_t k = 0; k < h.connections_typeA.size(); ++k) {
        if (cells[k] != ConstraintMatrix::kEmpty) unmet += cells[k];
      }
      short_of_goods += unmet > 0 ? 1 : 0;
    }
    const std::size_t lines_before = run.lines.lines.size();
    model.step();

    std::int64_t cut_lines = 0, rise_lines = 0;
    for (std::size_t i = lines_before; i < run.lines.lines.size(); ++i) {
      cut_lines += run.lines.lines[i].rfind("decrease price: ", 0) == 0 ? 1 : 0;
      rise_lines += run.lines.lines[i].rfind("increase price: ", 0) == 0 ? 1 : 0;
    }
    const auto m = [&](const char* name) { return run.measure(name, month); };
    SCOPED_TRACE("month " + std::to_string(month));
    EXPECT_EQ(m("hires") - m("separations"), static_cast<double>(employed() - employed_before));
    EXPECT_EQ(m("separations"), m("separations_fired") + m("separations_quit"));
    EXPECT_EQ(m("supplier_switches"), m("supplier_switches_price") + m("supplier_switches_quantity"));
    // A household short of goods swaps one supplier for it, unless the price rewiring just
    // replaced the supplier that left it short (taking the unmet demand with it).
    EXPECT_LE(m("supplier_switches_quantity"), static_cast<double>(short_of_goods));
    EXPECT_GE(m("supplier_switches_quantity"), static_cast<double>(short_of_goods) - m("supplier_switches_price"));
    EXPECT_LE(m("supplier_switches_price"), static_cast<double>(model.num_households));
    EXPECT_EQ(m("price_cuts"), static_cast<double>(cut_lines));
    EXPECT_EQ(m("price_rises"), static_cast<double>(rise_lines));
    EXPECT_EQ(m("firms_below_inventory_band"),
              static_cast<double>(firm_total(&Firm::open_position) - positions_before));
    EXPECT_EQ(m("firms_above_inventory_band"), static_cast<double>(firm_total(&Firm::to_fire) - quotas_before));
    EXPECT_EQ(m("unemployed_households"), static_cast<double>(model.num_households - employed()));
    std::int64_t idle = 0;
    for (const auto& f : model.Firm_list) idle += f.connections_typeB.empty() ? 1 : 0;
    EXPECT_EQ(m("firms_without_workers"), static_cast<double>(idle));
    const double month_totals[6] = {
        m("separations_fired"),       m("separations_quit"), m("supplier_switches_quantity"),
        m("supplier_switches_price"), m("price_cuts"),       m("firms_above_inventory_band")};
    for (int i = 0; i < 6; ++i) totals[i] += month_totals[i];
  }
  // The economy is stressed enough that every flow checked above happened.
  for (int i = 0; i < 6; ++i) EXPECT_GT(totals[i], 0) << "flow " << i << " never happened";
}

// The mean of the absolute differences of all pairs over twice the mean: the
// Gini coefficient by another formula than the sorted one.
double pairwise_gini(const std::vector<double>& x) {
  double differences = 0, total = 0;
  for (double a : x) {
    total += a;
    for (double b : x) differences += std::fabs(a - b);
  }
  const auto n = static_cast<double>(x.size());
  return total == 0 ? 0 : differences / (2 * n * total);
}

TEST(Measures, PricesAndDistributionsEqualIndependentFormulas) {
  SteppedRun run(stressed(), true);
  MacroModel& model = *run.model;
  // Every supplier link, seen from the households: the mean price over links.
  const auto price_over_links = [&] {
    double sum = 0;
    std::size_t links = 0;
    for (const auto& h : model.Household_list) {
      for (FirmIndex f : h.connections_typeA) sum += model.Firm_list[f].p, ++links;
    }
    return sum / static_cast<double>(links);
  };
  double previous = price_over_links();  // the prices at construction
  for (std::size_t month = 1; month <= 12; ++month) {
    model.step();
    SCOPED_TRACE("month " + std::to_string(month));
    const double price = price_over_links();
    EXPECT_NEAR(run.measure("customer_weighted_price", month), price, 1e-12 * price);
    EXPECT_NEAR(run.measure("inflation", month), price / previous - 1, 1e-12);
    previous = price;

    std::vector<double> money, wages, workers;
    ExactSum wage_sum;
    for (const auto& h : model.Household_list) {
      money.push_back(h.m);
      // The wage an employed household is paid: its employer's wage per worker.
      if (h.employed) wages.push_back(model.Firm_list[h.connections_typeB.front()].w);
    }
    for (double w : wages) wage_sum.add(w);
    for (const auto& f : model.Firm_list) workers.push_back(static_cast<double>(f.connections_typeB.size()));
    EXPECT_NEAR(run.measure("household_money_gini", month), pairwise_gini(money), 1e-12);
    EXPECT_NEAR(run.measure("firm_workers_gini", month), pairwise_gini(workers), 1e-12);
    EXPECT_EQ(run.measure("household_wage_mean", month), wages.empty() ? 0.0 : wage_sum.mean());
    EXPECT_EQ(run.measure("firm_money_mean", month), 0.0);  // the settlement pays all firm money out
  }
}

// A month with no employed household: the wage distribution is over no
// agents, and its statistics are 0, never NaN, so the run goes on.
TEST(Measures, AnEmptyPopulationGivesZeroNotNaN) {
  SteppedRun run(stressed(), true);
  MacroModel& model = *run.model;
  for (auto& firm : model.Firm_list) firm.connections_typeB.clear();
  for (auto& household : model.Household_list) {
    household.connections_typeB.clear();
    household.employed = false;
  }
  model.measures()->collect(model);
  for (const char* statistic : {"mean", "sd", "gini", "p10", "p50", "p90", "top10_share"}) {
    EXPECT_EQ(run.measure(("household_wage_" + std::string(statistic)).c_str(), 1), 0.0) << statistic;
  }
  EXPECT_EQ(run.measure("unemployed_households", 1), static_cast<double>(model.num_households));
  EXPECT_EQ(run.measure("firms_without_workers", 1), static_cast<double>(model.num_firms));
  EXPECT_EQ(run.measure("firm_workers_gini", 1), 0.0);
}

// The goods sold and their value, against a twin run whose days are stepped
// one by one, counting what each day's shopping took from the firms' stock
// and from the households' money.
TEST(Measures, GoodsSoldAreTheUnitsTheDaysShoppingTook) {
  SteppedRun measured(stressed(), true);
  SteppedRun twin(stressed(), false);
  MacroModel& model = *twin.model;
  for (std::size_t month = 1; month <= 12; ++month) {
    measured.model->step();

    std::int64_t units = 0;
    ExactSum spent;
    model.step_count += 1;
    model.schedule.step();
    for (model.current_day = 1; model.current_day <= MacroModel::kDaysPerMonth; ++model.current_day) {
      if (model.current_day == 1) model.beginning_month_events();
      for (const auto& f : model.Firm_list) units += f.inv;
      for (const auto& h : model.Household_list) spent.add(h.m);
      model.good_market_daily_events();
      for (const auto& f : model.Firm_list) units -= f.inv;
      for (const auto& h : model.Household_list) spent.add(-h.m);
      for (auto& f : model.Firm_list) f.produce();
      model.quantity_produced();
      if (model.current_day == MacroModel::kDaysPerMonth) model.end_month_events();
    }
    model.datacollector.collect(model);

    SCOPED_TRACE("month " + std::to_string(month));
    EXPECT_GT(units, 0);
    EXPECT_EQ(measured.measure("goods_sold", month), static_cast<double>(units));
    EXPECT_NEAR(measured.measure("goods_value", month), spent.sum(), 1e-9 * spent.sum());
  }
}

}  // namespace
}  // namespace hm
