// The engine reproduces complete seeded runs made independently of this code:
// every price line, every series value, the whole state after every month, the
// workbook rows and the savings listing. A failure names the first place where
// the run departs (month and JSON path). The 22,000-household run is large
// enough for the shopping window; it is reproduced with the window and with
// the plain loop, and stored compressed.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "economy/model.hpp"
#include "gzip_text.hpp"
#include "observe/savings.hpp"
#include "observe/state_json.hpp"
#include "toolkit/output_sink.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {
namespace {

using nlohmann::json;

// A reference run's JSON; a name ending in .gz is read through zlib.
json load(const std::string& name) {
  const std::string path = std::string(HM_TEST_DATA) + "/reference-runs/" + name;
  if (!name.ends_with(".gz")) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "cannot open " << name;
    return json::parse(in);
  }
  return json::parse(test::gunzip(path));
}

// The first path at which `actual` differs from `expected` (numbers compared by value), or "".
std::string first_difference(const json& actual, const json& expected, const std::string& path) {
  if (expected.is_object()) {
    if (!actual.is_object()) return path + " is not an object";
    // The walk follows the expected keys, so an extra key in `actual` goes unreported, whereas
    // lists must match in length. `contains` must come first: indexing a const object with a
    // missing key is undefined.
    for (const auto& [key, value] : expected.items()) {
      if (!actual.contains(key)) return path + "." + key + " is missing";
      std::string diff = first_difference(actual[key], value, path + "." + key);
      if (!diff.empty()) return diff;
    }
    return "";
  }
  if (expected.is_array()) {
    if (!actual.is_array()) return path + " is not a list";
    if (actual.size() != expected.size()) {
      return path + " has " + std::to_string(actual.size()) + " entries, expected " + std::to_string(expected.size());
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
      std::string diff = first_difference(actual[i], expected[i], path + "[" + std::to_string(i) + "]");
      if (!diff.empty()) return diff;
    }
    return "";
  }
  // Comparing as `double` makes 1 and 1.0 equal but allows no tolerance. Integers beyond 2^53 may
  // compare equal although they differ.
  if (expected.is_number() && actual.is_number()) {
    if (actual.get<double>() == expected.get<double>()) return "";
  } else if (actual == expected) {
    return "";
  }
  return path + " is " + actual.dump() + ", expected " + expected.dump();
}

// `at` throws when a name is absent, so a reference run must list every parameter in the table;
// one added to the table has to be added to the reference files as well.
Parameters parameters_of(const json& params) {
  Parameters p;
  for (const auto& info : parameter_table()) {
    const json& value = params.at(info.name);
    if (info.kind == ParameterKind::whole) {
      p.*(info.whole) = value.get<std::int64_t>();
    } else {
      p.*(info.real) = value.get<double>();
    }
  }
  return p;
}

// `getline` drops the line ends, so a final newline adds no empty entry and empty text gives an
// empty list.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct ReferenceCase {
  const char* file;
  const char* name;
  MacroModel::ShoppingWindowUse shopping;
};

class ReferenceRun : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceRun, IsReproducedExactly) {
  const json reference = load(GetParam().file);
  StringSink sink;
  auto streams = std::make_shared<RunStreams>();
  streams->seed_entropy(reference.at("entropy_seed").get<std::uint64_t>());
  streams->set_lines(&sink);
  MacroModel model(parameters_of(reference.at("params")), streams);
  model.shopping_window_use = GetParam().shopping;

  // A run without snapshots is compared after its last month only.
  const std::size_t months = reference.at("series").begin()->size();
  const json no_snapshots = json::array();
  const json& snapshots = reference.contains("snapshots") ? reference.at("snapshots") : no_snapshots;
  ASSERT_TRUE(snapshots.empty() || snapshots.size() == months);
  for (std::size_t month = 0; month < months; ++month) {
    model.step();
    if (snapshots.empty()) continue;
    const std::string diff = first_difference(json::parse(state_json(model)), snapshots[month], "state");
    ASSERT_EQ(diff, "") << "after month " << (month + 1);
  }
  EXPECT_EQ(first_difference(json::parse(state_json(model)), reference.at("final"), "final"), "");

  std::vector<std::string> expected_lines = reference.at("stdout").get<std::vector<std::string>>();
  EXPECT_EQ(lines_of(sink.text), expected_lines);

  for (const auto& [label, values] : reference.at("series").items()) {
    const std::vector<double>& series = model.datacollector.series(label);
    ASSERT_EQ(series.size(), values.size()) << label;
    for (std::size_t i = 0; i < series.size(); ++i) {
      ASSERT_EQ(series[i], values[i].get<double>()) << label << " at step " << (i + 1);
    }
  }

  // Workbook rows, from the same lists the export walks.
  const json& sheets = reference.at("export");
  json type_a = json::array();
  json type_b = json::array();
  json liquidity = json::array();
  for (const auto& h : model.Household_list) {
    liquidity.push_back({h.unique_id, h.m});
    for (FirmIndex f : h.connections_typeA) type_a.push_back({h.unique_id, model.firm_id(f)});
  }
  for (const auto& f : model.Firm_list) {
    for (HouseholdId h : f.connections_typeB) type_b.push_back({f.unique_id, h});
  }
  EXPECT_EQ(first_difference(type_a, sheets.at("Type_A_Connections"), "Type_A_Connections"), "");
  EXPECT_EQ(first_difference(type_b, sheets.at("Type_B_Connections"), "Type_B_Connections"), "");
  EXPECT_EQ(first_difference(liquidity, sheets.at("Household_Liquidity"), "Household_Liquidity"), "");

  StringSink savings;
  {
    ScopedLines capture_savings(*streams, savings);
    get_household_savings(model);
  }
  EXPECT_EQ(lines_of(savings.text), reference.at("savings").get<std::vector<std::string>>());
}

using Shopping = MacroModel::ShoppingWindowUse;
INSTANTIATE_TEST_SUITE_P(Economy, ReferenceRun,
                         ::testing::Values(ReferenceCase{"stressed-120x15.json", "stressed", Shopping::kAuto},
                                           ReferenceCase{"defaults-3-months.json", "defaults", Shopping::kAuto},
                                           ReferenceCase{"window-22000x300.json.gz", "window", Shopping::kAuto},
                                           ReferenceCase{"window-22000x300.json.gz", "window_plain_loop",
                                                         Shopping::kNever}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hm
