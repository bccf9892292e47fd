// The rule variants' table and the checks on a set of names.
#include "economy/variant_table.hpp"

#include <array>

#include "toolkit/closest_name.hpp"

namespace hm {
namespace {

// The rows stand in the order of the Variant enumerators, because variant_info() uses the
// enumerator's value as the row index: gated_price_moves has the value 5 and is the sixth row. A
// new variant therefore goes at the same place in both. VariantSet uses that same value as a bit
// position, so moving an enumerator also changes what a bits() number kept from before means. The
// lookups, name lists and help texts below walk the rows, so row order is also the order in which
// names are shown.
constexpr std::array<VariantInfo, kVariantCount> kTable{{
    {.variant = Variant::unit_labour_cost,
     .name = "unit_labour_cost",
     .meaning = "firms price from their unit labour cost: mc = w / (21 x lambda_) at every month-start, and the "
                "price edges are phi_min x mc and phi_max x mc, kept as reals (phi_min and phi_max become "
                "mark-up factors)",
     .replaces = "update_price_range",
     .makes_live = "mc, p_min, p_max",
     .draws = "none"},
    {.variant = Variant::monthly_demand,
     .name = "monthly_demand",
     .meaning = "the inventory band follows the latest month's demand: d is reset to 0 at every month-start "
                "after update_inv_range has read it",
     .replaces = "update_inv_range",
     .makes_live = "d (the demand of one month)",
     .draws = "none"},
    {.variant = Variant::closing_vacancies,
     .name = "closing_vacancies",
     .meaning = "a hire closes one open position, a dismissal uses up one unit of the firing quota, and the "
                "open-position month counter counts consecutive month-starts with a position open (0 when none is)",
     .replaces = "update_demand_for_labour (the counter), update_type_b (hiring and firing)",
     .makes_live = "open_position, to_fire, num_months_with_open_positions (all can fall)",
     .draws = "none"},
    {.variant = Variant::vacancy_wages,
     .name = "vacancy_wages",
     .meaning = "a firm whose position stayed open through the last month raises its wage by u, and one without "
                "an open position for gamma consecutive month-starts or more cuts it by u, u uniform in "
                "[0, delta) (instead of the 10% cut and the single 10% rise)",
     .replaces = "update_demand_for_labour (the wage cut and rise)",
     .makes_live = "num_months_without_open_positions",
     .draws = "one model-generator draw per firm whose wage moves, in Firm_list order, after every firm's "
              "new_wage draw of the same month-start"},
    {.variant = Variant::money_consumption,
     .name = "money_consumption",
     .meaning = "consumption follows real money balances: at every month-start, once P is refreshed, a household "
                "plans x = min((m / P)^alpha, m / P) units and c becomes the nearest whole number of units a day "
                "times 21, at least one unit a day (21 x max(1, round(x / 21)))",
     .replaces = "the fixed planned consumption c",
     .makes_live = "c (moves every month), alpha",
     .draws = "none"},
    {.variant = Variant::gated_price_moves,
     .name = "gated_price_moves",
     .meaning = "a firm whose stock is outside its band moves its price with probability Theta (instead of "
                "theta); the move's size stays uniform in [0, theta)",
     .replaces = "update_demand_for_labour (the price gate)",
     .makes_live = "Theta",
     .draws = "none beyond the specified gate draw, which is compared with Theta"},
    {.variant = Variant::gated_quantity_rewiring,
     .name = "gated_quantity_rewiring",
     .meaning = "a household with unmet demand replaces a supplier for quantity only with probability Psi_quant",
     .replaces = "update_type_a_quantity",
     .makes_live = "Psi_quant",
     .draws = "one entropy uniform per household with unmet demand, before its share draw; the share and new "
              "supplier draws are made only when it is below Psi_quant"},
    {.variant = Variant::firm_reserve,
     .name = "firm_reserve",
     .meaning = "before dividends a firm tops its reserve m_buffer up to reserve_share x its wage bill (w x "
                "workers) from its money, so wages are paid from the reserve in a weak month",
     .replaces = "firms_pay_profits",
     .makes_live = "m_buffer, reserve_share",
     .draws = "none"},
    {.variant = Variant::adaptive_reservation_wages,
     .name = "adaptive_reservation_wages",
     .meaning = "after the month-start labour market an unemployed household lowers its reservation wage w by the "
                "share wage_cut, and an employed one paid more than w raises w to its wage",
     .replaces = "the fixed reservation wage w",
     .makes_live = "w (household), wage_cut",
     .draws = "none"},
    {.variant = Variant::steady_start,
     .name = "steady_start",
     .meaning = "construction starts near the steady state: a firm's price is its drawn price / 0.1 x "
                "(phi_min + phi_max) / 2 x its unit labour cost w / (21 x lambda_), and a household's money its "
                "drawn money x start_money x its employer's wage",
     .replaces = "construction (starting prices and money)",
     .makes_live = "start_money",
     .draws = "none: the same draws as the specified construction, rescaled"},
    {.variant = Variant::prices_find_band,
     .name = "prices_find_band",
     .meaning = "a price outside its band [p_min, p_max] that the stock rule left alone moves towards the band, "
                "with the gate and size of a price move, and stops at the band's edge",
     .replaces = "update_demand_for_labour (after the stock review)",
     .makes_live = "p_min, p_max as bounds the price returns to",
     .draws = "for each firm whose price is outside its band and did not move, right after its stock review: "
              "one entropy uniform (the gate) and, when it passes, one entropy uniform in [0, theta) (the size)"},
    {.variant = Variant::income_consumption,
     .name = "income_consumption",
     .meaning = "consumption follows income: at every month-start, once P is refreshed, a household plans to "
                "spend its employer's wage (0 out of work), its latest dividend and the share spend_share of its "
                "money, within its money, x = min((y + spend_share x m) / P, m / P), rounded as under "
                "money_consumption; a lay-off cuts demand at once (it replaces money_consumption's plan)",
     .replaces = "the fixed planned consumption c",
     .makes_live = "c (moves every month), spend_share",
     .draws = "none"},
    {.variant = Variant::firm_exit,
     .name = "firm_exit",
     .meaning = "a firm whose money and reserve cannot pay its month's wage bill pays what it can and exits; an "
                "entrant takes its place and customers, with no worker, stock or reserve, at the mean price and "
                "wage of the firms that stay with workers",
     .replaces = "firms_pay_wages (what follows a shortfall)",
     .makes_live = "the firm's index as a succession of firms",
     .draws = "none"},
    {.variant = Variant::indexed_wages,
     .name = "indexed_wages",
     .meaning = "at every month-start, once the households' P are refreshed, every firm moves its wage with the "
                "month's price inflation: w <- w (1 + indexation x pi), pi the households' mean P over its mean at "
                "the last month-start, minus 1",
     .replaces = "the firms' wages after the month-start (an indexation after the labour market)",
     .makes_live = "indexation",
     .draws = "none"},
}};
static_assert(kTable.size() == kVariantCount, "kVariantCount is the number of rows of the table");

}  // namespace

// The span views kTable itself, which has static storage, so the span and the rows reached through
// it stay valid for the whole run of the program.
std::span<const VariantInfo> variant_table() { return kTable; }

// A plain index with no range check: v must be one of the enumerators. monthly_demand, with the
// value 1, gives the second row. The reference points into the static table and never dangles.
const VariantInfo& variant_info(Variant v) { return kTable[static_cast<std::size_t>(v)]; }

// Walks the rows until one matches. The comparison is of whole strings and case counts, so
// "Firm_exit" or a name with a space after it finds nothing, and neither does an empty name. The
// pointer returned is into the static table, so callers may keep it but do not own it.
const VariantInfo* find_variant(std::string_view name) {
  for (const auto& info : kTable) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

// Gathers the known names twice in one pass: as a list for did_you_mean() to compare with, and as
// one comma-separated text for the case where it has nothing to suggest.
std::string unknown_variant_message(std::string_view name) {
  std::vector<std::string_view> names;
  std::string known;
  for (const auto& info : kTable) {
    // The views point at the table's own literals, not at temporary strings, so they are still
    // good when did_you_mean() reads them after the loop.
    names.emplace_back(info.name);
    // The separator goes before each name but the first, which is known by the text still being
    // empty; this leaves no comma at the end.
    known += (known.empty() ? "" : ", ") + std::string(info.name);
  }
  const std::string suggestion = did_you_mean(name, names);
  // A suggestion is appended as it comes, straight after the closing quote. Only when it is empty
  // does the message list all the names, so a near miss gets a short message and a wild guess the
  // full choice.
  return "unknown variant '" + std::string(name) + "'" +
         (suggestion.empty() ? " (the variants are " + known + ")" : suggestion);
}

// Builds the set name by name and throws at the first name that cannot be used, so a caller gets a
// complete set or none. No names at all give the empty set. Names are matched through
// find_variant(), so they must be spelled exactly as in the table.
VariantSet variant_set(std::span<const std::string> names) {
  VariantSet set;
  for (const std::string& name : names) {
    const VariantInfo* info = find_variant(name);
    if (info == nullptr) throw VariantError(unknown_variant_message(name));
    // This test has to come before add(): afterwards has() would be true for every name. With
    // "firm_exit", "firm_reserve", "firm_exit" it is the third name that throws.
    if (set.has(info->variant)) throw VariantError("variant '" + name + "' is named twice");
    set.add(info->variant);
  }
  // Asked once, after the loop, because a combination can only be judged when all its members are
  // known; the order of the names then makes no difference. An empty text means the set is
  // accepted.
  if (std::string problem = variant_combination_problem(set); !problem.empty()) throw VariantError(problem);
  return set;
}

// Walks the table and asks the set about each row, so the result does not depend on the order in
// which variants were added. Equal sets give equal lists, and passing the list to variant_set()
// gives the same set back.
std::vector<std::string> variant_names(VariantSet set) {
  std::vector<std::string> names;
  for (const auto& info : kTable) {
    if (set.has(info.variant)) names.emplace_back(info.name);
  }
  return names;
}

// Since variant_names() fixes the order, equal sets give the same text: adding firm_exit and then
// monthly_demand still gives "monthly_demand+firm_exit".
std::string variant_set_text(VariantSet set) {
  std::string text;
  for (const std::string& name : variant_names(set)) text += (text.empty() ? "" : "+") + name;
  // The word "none" stands for the empty set in this text only. It is no row of the table, so
  // variant_set() would refuse it as a name.
  return text.empty() ? "none" : text;
}

// Writes a block of five lines per variant, the name and then four labelled lines. The labels are
// padded to the same width so that the texts after them line up; a new label has to keep to that
// width.
std::string variants_listing() {
  std::string text;
  for (const auto& info : kTable) {
    // Each block already ends its last line, so this one extra newline makes an empty line between
    // blocks, with none before the first or after the last.
    if (!text.empty()) text += "\n";
    text += std::string(info.name) + "\n";
    text += "  meaning:    " + std::string(info.meaning) + "\n";
    text += "  replaces:   " + std::string(info.replaces) + "\n";
    text += "  makes live: " + std::string(info.makes_live) + "\n";
    text += "  draws:      " + std::string(info.draws) + "\n";
  }
  return text;
}

// Gives each variant its name, indented by two spaces, and its meaning beneath, indented by six.
// The text ends in a newline, so a caller can go on with the next part of a usage text directly.
std::string variants_help() {
  std::string text;
  for (const auto& info : kTable) text += "  " + std::string(info.name) + "\n      " + info.meaning + "\n";
  return text;
}

// Every combination of the variants is a model that runs soundly and means
// something: each variant replaces a different part of the firms' rules, and
// none needs another to be on or off (vacancy_wages alone raises wages every
// month once a position opens, since positions never close without
// closing_vacancies, but that is the variant's own statement about the
// specified labour market, not a contradiction). So none is refused; a
// combination that contradicts itself would be named here with its reason.
std::string variant_combination_problem(VariantSet) { return ""; }

}  // namespace hm
