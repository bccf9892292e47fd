// The parameter table and its limits: every parameter described once; values
// for which a rule would make a negative or meaningless quantity refused with
// the parameter, the value and the range; odd values the rules handle soundly
// accepted, and a run with them keeps wages, prices, stocks and money sound;
// warnings for the parameters no rule reads; suggestions for unknown names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "economy/result_guard.hpp"
#include "economy_fixture.hpp"
#include "toolkit/output_sink.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {
namespace {

// Values reach a Parameters in two ways: as text through set_parameter, which refuses unknown
// names and unreadable text, or straight into a field through the member pointers held in the
// table. Limits, including those that tie two parameters together, are then judged by
// check_parameters on the finished set. The tests pin both steps and the message texts, run the
// whole economy month by month at the edges of the accepted ranges, and push a lone firm's stock
// to the 64-bit limit. The last tests cover the warnings for parameters that a run does not read
// and the suggestions for misspelt names.
TEST(ParameterTable, DescribesEachParameterOnceWithItsLimitsAndRules) {
  const auto table = parameter_table();
  // Adding a parameter to the table or taking one out means changing this count too.
  ASSERT_EQ(table.size(), 20u);
  std::set<std::string> names;
  // Holds the addresses of fields inside the single object p. Two entries whose member pointers
  // select the same field give the same address, so the second insert fails. Untyped pointers let
  // whole and real fields share one set.
  std::set<const void*> members;
  Parameters p;
  for (const auto& info : table) {
    SCOPED_TRACE(info.name);
    EXPECT_TRUE(names.insert(info.name).second) << "named twice";
    // The kind tells which of the two member pointers is set. Code that writes through the table
    // picks the pointer by kind alone, so the other one must be null and this one must not be.
    const bool whole = info.kind == ParameterKind::whole;
    EXPECT_EQ(whole, info.whole != nullptr);
    EXPECT_EQ(!whole, info.real != nullptr);
    EXPECT_TRUE(
        members
            .insert(whole ? static_cast<const void*>(&(p.*(info.whole))) : static_cast<const void*>(&(p.*(info.real))))
            .second)
        << "shares its field with another parameter";
    EXPECT_STRNE(info.meaning, "");
    EXPECT_STRNE(info.reason, "");
    // These links are names of other parameters, null where there is no such link. Each name must
    // lead back to an entry, and the ASSERT stops before a null result is dereferenced.
    for (const char* other : {info.at_most, info.greater_than, info.sum_with}) {
      if (other == nullptr) continue;
      const ParameterInfo* related = find_parameter(other);
      ASSERT_NE(related, nullptr) << other;
      EXPECT_EQ(related->kind, info.kind) << "related parameters must be of one kind";
    }
  }
  // The defaults must pass by themselves, because the cases below change only one or two values on
  // top of them.
  EXPECT_NO_THROW(check_parameters(Parameters{}));
}

// A range text is made from the table entry alone, so a limit that depends on another parameter
// shows that parameter's name and not its current value. The refusal messages in the next test add
// the value, as in "phi_max (1.0)".
TEST(ParameterTable, RangesReadAsPeopleWriteThem) {
  const std::pair<const char*, const char*> ranges[] = {
      {"delta", "0 to 1"},
      {"theta", "0 to 1"},
      {"num_typeA", "at least 1, below init_firms"},
      {"init_firms", "at least 2, above num_typeA; init_households + init_firms at most 4294967295"},
      {"phi_min", "at least 0, not above phi_max"},
      {"Phi_max", "0 to 1e+289, not below Phi_min"},
      {"lambda_", "0 to 2147483647"},
      {"gamma", "any whole number"},
      {"xi", "any finite number"},
  };
  for (const auto& [name, range] : ranges) EXPECT_EQ(parameter_range_text(*find_parameter(name)), range) << name;
}

// One refused setting. The pairs are applied in order to default Parameters, so a limit against an
// unlisted parameter uses its default: phi_min 2 alone is measured against phi_max 1.0.
struct Refused {
  std::vector<std::pair<const char*, const char*>> set;  // name, text
  const char* message;                                   // the whole message
};

TEST(ParameterLimits, RefuseValuesThatMakeNegativeOrMeaninglessQuantities) {
  // Several cases sit just past a limit. In the last one 4294967196 + 100 gives 4294967296, one
  // above the largest allowed sum, and init_firms 7 is refused because it must exceed num_typeA,
  // not equal it.
  const Refused cases[] = {
      {{{"delta", "5"}}, "parameter delta must be from 0 to 1, got 5.0"},
      {{{"delta", "-0.01"}}, "parameter delta must be from 0 to 1, got -0.01"},
      {{{"theta", "1.5"}}, "parameter theta must be from 0 to 1, got 1.5"},
      {{{"theta", "-1"}}, "parameter theta must be from 0 to 1, got -1.0"},
      {{{"Psi_price", "7"}}, "parameter Psi_price must be from 0 to 1, got 7.0"},
      {{{"pi", "1.0000001"}}, "parameter pi must be from 0 to 1, got 1.0000001"},
      {{{"phi_max", "-1"}}, "parameter phi_max must be at least 0, got -1.0"},
      {{{"phi_min", "-0.25"}}, "parameter phi_min must be at least 0, got -0.25"},
      {{{"phi_min", "2"}}, "parameter phi_min must be at most phi_max (1.0), got 2.0"},
      {{{"Phi_min", "2"}, {"Phi_max", "1"}}, "parameter Phi_min must be at most Phi_max (1.0), got 2.0"},
      {{{"Phi_max", "1e290"}}, "parameter Phi_max must be from 0 to 1e+289, got 1e+290"},
      {{{"Phi_min", "-1"}}, "parameter Phi_min must be from 0 to 1e+289, got -1.0"},
      {{{"lambda_", "9223372036854775807"}}, "parameter lambda_ must be from 0 to 2147483647, got 9223372036854775807"},
      {{{"lambda_", "2147483648"}}, "parameter lambda_ must be from 0 to 2147483647, got 2147483648"},
      {{{"init_firms", "7"}}, "parameter init_firms must be greater than num_typeA (7), got 7"},
      {{{"init_households", "4294967196"}},
       "parameter init_households plus init_firms must be at most 4294967295, got 4294967196 + 100"},
  };
  for (const Refused& c : cases) {
    Parameters p;
    // This stands outside the try on purpose: the texts must be readable, and only
    // check_parameters may refuse them. An error thrown here would escape and fail the test.
    for (const auto& [name, text] : c.set) set_parameter(p, name, text);
    try {
      check_parameters(p);
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const ParameterError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

// The values are written straight into the field because set_parameter already refuses the text
// "nan". A NaN makes every ordered comparison false, so a test for "below the minimum or above the
// maximum" would let it through; finiteness needs its own check. For xi, which accepts any finite
// number, that check is the only limit.
TEST(ParameterLimits, RefuseNonFiniteReals) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const char* name : {"theta", "xi", "alpha", "Phi_max"}) {
    for (double value : {nan, inf, -inf}) {
      Parameters p;
      p.*(find_parameter(name)->real) = value;
      EXPECT_THROW(check_parameters(p), ParameterError) << name << " = " << value;
    }
  }
}

// The message names the range and shows the whole text in its one-line form:
// a NUL inside the value is an escape, not the end of the message.
TEST(ParameterLimits, TextThatIsNoNumberNamesTheRange) {
  using namespace std::string_literals;
  // Name and text are std::string so that a NUL inside them survives; a plain C string would end
  // there. The message is a fragment to be found in the full text, not the whole of it.
  const struct {
    std::string name;
    std::string text;
    const char* message;
  } cases[] = {
      {"init_households", "2.5",
       "parameter init_households must be a whole number (at least 1; init_households + init_firms at most "
       "4294967295), got '2.5'"},
      {"theta", "0.5\0xyz"s, "parameter theta must be a finite number (0 to 1), got '0.5\\x00xyz'"},
      {"init_firms", "7\0"s, "got '7\\x00'"},
      {"theta", "0.5\x1b\n", "got '0.5\\x1b\\n'"},
      {"thet\0a"s, "1", "unknown parameter 'thet\\x00a'"},
      // A whole number too large for 64 bits is one: the message says what is wrong with it.
      {"gamma", "-9223372036854775809",
       "parameter gamma must be a whole number (any whole number), got '-9223372036854775809', which is beyond the "
       "64-bit whole numbers (-9223372036854775808 to 9223372036854775807)"},
      {"seed", "+18446744073709551616", "got '+18446744073709551616', which is beyond the 64-bit whole numbers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Parameters p;
    try {
      set_parameter(p, c.name, c.text);
      ADD_FAILURE() << "accepted";
    } catch (const ParameterError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      // The length 3 is needed: without it the string would end at its leading NUL, the set would
      // be empty and the search could never find anything.
      EXPECT_EQ(message.find_first_of(std::string("\0\n\x1b", 3)), std::string::npos) << message;
    }
  }
  Parameters p;
  EXPECT_THROW(set_parameter(p, "theta", "nan"), ParameterError);
}

// Odd values at and inside the edges of the ranges: each run keeps every wage
// and price at or above 0, stocks at or above 0, money and indicators finite.
TEST(ParameterLimits, OddValuesInsideTheRangesRunSoundly) {
  // Each inner list is one run. Equal bounds are allowed, as with Phi_min and Phi_max both 0.
  // While a pair is being set, the minimum may briefly exceed the maximum (phi_min 1e300 against
  // the default phi_max 1.0), which is fine because limits are checked only after the last
  // setting.
  const std::vector<std::vector<std::pair<const char*, const char*>>> cases = {
      {{"delta", "1"}},
      {{"delta", "0"}, {"theta", "0"}},
      // Stock above a tiny band every month: prices are lowered as far as theta allows.
      {{"theta", "1"}, {"Phi_max", "0.05"}, {"Phi_min", "0.02"}},
      {{"delta", "1"}, {"theta", "1"}, {"Psi_price", "1"}, {"pi", "1"}},
      {{"Psi_price", "0"}, {"pi", "0"}},
      {{"xi", "-5"}, {"Psi_price", "1"}},
      {{"xi", "3"}},
      {{"gamma", "-1"}},
      {{"gamma", "0"}},
      {{"gamma", "9223372036854775807"}},
      {{"Phi_min", "0"}, {"Phi_max", "0"}},
      {{"Phi_min", "1e289"}, {"Phi_max", "1e289"}},
      {{"phi_min", "0"}, {"phi_max", "0"}},
      {{"phi_min", "1e300"}, {"phi_max", "1.7e308"}},
      {{"lambda_", "2147483647"}},
      {{"lambda_", "0"}, {"n", "0"}, {"beta", "0"}},
      {{"n", "9223372036854775807"}, {"beta", "9223372036854775807"}},
      {{"alpha", "-1e300"}, {"Psi_quant", "-3"}, {"Theta", "1.7e308"}},
  };
  // The streams are given a pointer to this sink, so it is declared outside the loop and outlives
  // every model.
  NullSink discard;  // price-change lines
  for (const auto& settings : cases) {
    Parameters p;
    p.init_households = 60;
    p.init_firms = 12;
    p.num_typeA = 3;
    std::string what;
    for (const auto& [name, text] : settings) {
      set_parameter(p, name, text);
      what += std::string(name) + "=" + text + " ";
    }
    SCOPED_TRACE(what);
    ASSERT_NO_THROW(check_parameters(p));
    auto model = test::build_model(p);
    model->streams().set_lines(&discard);
    for (int month = 1; month <= 36; ++month) {
      model->step();
      ASSERT_NO_THROW(check_latest_indicators(*model)) << "month " << month;
      for (const Firm& firm : model->Firm_list) {
        ASSERT_GE(firm.w, 0.0) << "month " << month << ", firm " << firm.unique_id;
        ASSERT_GE(firm.p, 0.0) << "month " << month << ", firm " << firm.unique_id;
        ASSERT_GE(firm.inv, 0) << "month " << month << ", firm " << firm.unique_id;
        ASSERT_LE(firm.inv_min, firm.inv_max) << "month " << month << ", firm " << firm.unique_id;
        // Together with the line above this gives 0 <= inv_min <= inv_max < infinity, so both
        // bounds are finite. A NaN in either fails the comparison.
        ASSERT_TRUE(std::isfinite(firm.inv_max) && firm.inv_min >= 0) << "month " << month;
      }
      for (const Household& household : model->Household_list) {
        // Only finiteness is required here; the sign of household money is not checked.
        ASSERT_TRUE(std::isfinite(household.m)) << "month " << month << ", household " << household.unique_id;
      }
    }
  }
}

// A stock that piles up past 2^63 - 1 stops the run instead of wrapping to a
// negative count (signed overflow is undefined behaviour).
TEST(ParameterLimits, StockThatWouldOverflowStopsTheRun) {
  test::StreamsOnly owner;
  Firm firm = test::lone_firm(owner);
  firm.connections_typeB = {3, 1};
  // This leaves room for five more units, fewer than the firm's two workers make, so the addition
  // to stock must be refused.
  firm.inv = std::numeric_limits<std::int64_t>::max() - 5;
  EXPECT_THROW(firm.produce(), ResultError);
  EXPECT_EQ(firm.inv, std::numeric_limits<std::int64_t>::max() - 5) << "the stock is left as it was";
  firm.inv = 0;
  // This is 2^62, so two workers would make 2^63, one more than the type can hold. Here the
  // product itself overflows, even with an empty stock.
  firm.lambda_ = std::numeric_limits<std::int64_t>::max() / 2 + 1;  // a firm built outside the limits
  EXPECT_THROW(firm.produce(), ResultError);
  firm.lambda_ = 2147483647;
  // Two workers make 4294967294 units, exactly the room left, so landing on the maximum must be
  // accepted. The 64-bit 2 keeps the product from being computed in int, where it would overflow.
  firm.inv = std::numeric_limits<std::int64_t>::max() - std::int64_t{2} * 2147483647;
  firm.produce();
  EXPECT_EQ(firm.inv, std::numeric_limits<std::int64_t>::max());
}

TEST(UnreadParameters, SettingOneWarnsAndPointsToTheNameInTheOtherCase) {
  std::vector<std::string> unread;
  for (const auto& info : parameter_table()) {
    const std::string warning = unread_parameter_warning(info);
    EXPECT_EQ(warning.empty(), info.read_by != nullptr) << info.name;
    if (!warning.empty()) unread.push_back(info.name);
  }
  // The list follows table order. A parameter that a rule starts to read needs its read_by set and
  // must leave this list.
  EXPECT_EQ(unread, (std::vector<std::string>{"alpha", "Psi_quant", "Theta"}));
  EXPECT_EQ(unread_parameter_warning(*find_parameter("Theta")),
            "Theta is read by no rule: setting it has no effect on the economy (did you mean theta? Names are "
            "case-sensitive)");
  EXPECT_EQ(unread_parameter_warning(*find_parameter("alpha")),
            "alpha is read by no rule: setting it has no effect on the economy");
}

// The second argument says which variants the run uses. The warning must be empty with the owning
// variant on, and present with none on or with only a different one on.
TEST(UnreadParameters, AVariantsOwnParameterWarnsWhenItsVariantIsOff) {
  for (const auto& row : variant_parameter_table()) {
    VariantSet on;
    on.add(row.variant);
    EXPECT_EQ(unread_parameter_warning(row.info, on), "") << row.info.name;
    EXPECT_EQ(unread_parameter_warning(row.info, VariantSet{}),
              std::string(row.info.name) + " is read only by the variant " + variant_info(row.variant).name +
                  ", which this run does not use, so it changes nothing");
    // Another variant on does not read it either.
    for (const auto& other : variant_table()) {
      if (other.variant == row.variant) continue;
      VariantSet wrong;
      wrong.add(other.variant);
      EXPECT_NE(unread_parameter_warning(row.info, wrong), "") << row.info.name << " with " << other.name;
    }
  }
  // The same wording spelled out in full, because the loop above builds its expected text from the
  // row. It also shows that find_parameter knows a variant's own parameter by name.
  EXPECT_EQ(unread_parameter_warning(*find_parameter("reserve_share"), VariantSet{}),
            "reserve_share is read only by the variant firm_reserve, which this run does not use, so it changes "
            "nothing");
}

// A missing letter or a difference in case earns a suggestion; "households", which lacks the whole
// "init_" prefix, gets none.
TEST(UnknownParameter, SuggestsTheClosestName) {
  EXPECT_EQ(unknown_parameter_message("init_household"),
            "unknown parameter 'init_household' (did you mean init_households?)");
  EXPECT_EQ(unknown_parameter_message("PSI_PRICE"), "unknown parameter 'PSI_PRICE' (did you mean Psi_price?)");
  EXPECT_EQ(unknown_parameter_message("households"), "unknown parameter 'households'");
  Parameters p;
  // A suggestion is never applied for the caller. The value 0.1 lies within delta's range, so it
  // is the name that is refused.
  EXPECT_THROW(set_parameter(p, "Delta", "0.1"), ParameterError);
}

}  // namespace
}  // namespace hm
