// docs/model.md shows the engine's parameter and indicator tables: its two
// generated blocks must equal what the tables give today, so the page cannot
// drift from the code. With HM_UPDATE_MODEL_PAGE=1 the test rewrites the
// blocks instead (then review the change). Its agent-fields block, generated
// from the agent-field tables, must also name exactly the fields of the
// Household and Firm records in agents.hpp, and
// what it says each random stream draws is checked on two small runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "economy/agent_fields.hpp"
#include "economy/measure_table.hpp"
#include "economy/measure_text.hpp"
#include "economy/reference_text.hpp"
#include "economy_fixture.hpp"

namespace hm {
namespace {

const std::string kPage = std::string(HM_TEST_DATA) + "/../../docs/model.md";
const std::string kAgentsHeader = std::string(HM_TEST_DATA) + "/../../src/economy/agents.hpp";
const std::string kAgentHeader = std::string(HM_TEST_DATA) + "/../../src/toolkit/agent.hpp";

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string read_page() { return read_text(kPage); }

struct Block {
  std::size_t begin = std::string::npos;  // first character after the opening marker's line
  std::size_t end = std::string::npos;    // first character of the closing marker
};

Block find_block(const std::string& page, const std::string& name) {
  Block block;
  const std::string open = "<!-- generated: " + name + " ";
  const std::string close = "<!-- end of generated: " + name + " -->";
  const std::size_t at = page.find(open);
  if (at == std::string::npos) return block;
  const std::size_t line_end = page.find('\n', at);
  const std::size_t closing = page.find(close, at);
  if (line_end == std::string::npos || closing == std::string::npos || closing < line_end) return block;
  block.begin = line_end + 1;
  block.end = closing;
  return block;
}

struct Generated {
  const char* name;
  std::string (*text)();
};

TEST(ModelPage, GeneratedBlocksEqualTheEngineTables) {
  std::string page = read_page();
  const bool update = std::getenv("HM_UPDATE_MODEL_PAGE") != nullptr;
  const Generated blocks[] = {{"parameters", parameters_markdown},
                              {"indicators", indicators_markdown},
                              {"agent-fields", agent_fields_markdown}};
  for (const Generated& generated : blocks) {
    const Block block = find_block(page, generated.name);
    ASSERT_NE(block.begin, std::string::npos) << kPage << " has no generated block \"" << generated.name << "\"";
    std::string want = "\n";
    want += generated.text();
    want += "\n";
    if (update) {
      page.replace(block.begin, block.end - block.begin, want);
      continue;
    }
    EXPECT_EQ(page.substr(block.begin, block.end - block.begin), want)
        << "docs/model.md disagrees with the " << generated.name
        << " table; rewrite it with HM_UPDATE_MODEL_PAGE=1 build/tests/test_economy --gtest_filter='ModelPage.*'";
  }
  if (update) std::ofstream(kPage, std::ios::binary | std::ios::trunc) << page;
}

TEST(ModelPage, ListsEveryParameterAndIndicatorWithMeaningAndRange) {
  const std::string page = read_page();
  for (const auto& info : parameter_table()) {
    EXPECT_NE(page.find("| `" + std::string(info.name) + "` |"), std::string::npos) << info.name;
    EXPECT_NE(page.find(parameter_range_text(info) + " | " + info.meaning), std::string::npos) << info.name;
  }
  for (const auto& info : indicator_table()) {
    EXPECT_NE(page.find("| \"" + std::string(info.label) + "\" | " + indicator_formula(info) + " | " + info.meaning),
              std::string::npos)
        << info.label;
  }
}

// The "Measures" section's table is generated from the measure table, the same way.
TEST(ModelPage, MeasuresBlockEqualsTheMeasureTable) {
  std::string page = read_page();
  const Block block = find_block(page, "measures");
  ASSERT_NE(block.begin, std::string::npos) << kPage << " has no generated block \"measures\"";
  const std::string want = "\n" + measures_markdown() + "\n";
  if (std::getenv("HM_UPDATE_MODEL_PAGE") != nullptr) {
    page.replace(block.begin, block.end - block.begin, want);
    std::ofstream(kPage, std::ios::binary | std::ios::trunc) << page;
    return;
  }
  EXPECT_EQ(page.substr(block.begin, block.end - block.begin), want)
      << "docs/model.md disagrees with the measure table; rewrite it with HM_UPDATE_MODEL_PAGE=1 "
         "build/tests/test_economy --gtest_filter='ModelPage.*'";
  for (const MeasureInfo& info : measure_table()) {
    EXPECT_NE(page.find("| `" + info.name + "` | " + info.meaning + " | " + info.formula + " |"), std::string::npos)
        << info.name;
  }
}

// The data members declared in the body of `class NAME` in a header's text:
// every line of the form "TYPE name;" (a trailing comment allowed), skipping
// lines with parentheses (constructors, methods, initialiser lists), plus
// the members of a public base class found in `base_header`.
std::set<std::string> declared_fields(const std::string& header, const std::string& name,
                                      const std::string& base_header = "") {
  std::set<std::string> fields;
  std::smatch opening;
  const std::regex class_line("(class|struct) (alignas\\(\\d+\\) )?" + name + "\\b([^{;]*)\\{");
  if (!std::regex_search(header, opening, class_line)) return fields;
  const std::size_t begin = static_cast<std::size_t>(opening.position(0) + opening.length(0));
  const std::size_t end = header.find("\n};", begin);
  if (end == std::string::npos) return fields;
  std::istringstream body(header.substr(begin, end - begin));
  // A field may have a default initialiser (`= 0`).
  const std::regex member(R"(^\s*[A-Za-z_][\w:<>, *&]*[\w>*&]\s+(\w+)\s*(=[^;]*)?;\s*$)");
  for (std::string line; std::getline(body, line);) {
    line = line.substr(0, line.find("//"));
    std::smatch match;
    if (line.find('(') == std::string::npos && std::regex_match(line, match, member)) fields.insert(match[1]);
  }
  // Every public base: its fields, from this header or else from base_header.
  const std::string bases = opening[3];
  const std::regex base_name(R"(public\s+(\w+))");
  for (auto it = std::sregex_iterator(bases.begin(), bases.end(), base_name); it != std::sregex_iterator(); ++it) {
    std::set<std::string> inherited = declared_fields(header, (*it)[1], base_header);
    if (inherited.empty() && !base_header.empty()) inherited = declared_fields(read_text(base_header), (*it)[1]);
    fields.insert(inherited.begin(), inherited.end());
  }
  return fields;
}

// The first-column names of the markdown table whose header row starts with
// `| HEADING |`: the backquoted name of every row up to the first blank line.
std::set<std::string> table_names(const std::string& text, const std::string& heading) {
  std::set<std::string> names;
  const std::size_t at = text.find("| " + heading + " |");
  if (at == std::string::npos) return names;
  std::istringstream rows(text.substr(at));
  const std::regex row(R"(^\| `(\w+)` \|.*)");
  for (std::string line; std::getline(rows, line) && !line.empty();) {
    std::smatch match;
    if (std::regex_match(line, match, row)) names.insert(match[1]);
  }
  return names;
}

std::string joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// A field added to or removed from an agent record must be added to or
// removed from the page's field tables, which a reader checks the model by.
TEST(ModelPage, AgentFieldsBlockNamesEveryField) {
  const std::string page = read_page();
  const Block found = find_block(page, "agent-fields");
  ASSERT_NE(found.begin, std::string::npos) << kPage << " has no generated block \"agent-fields\"";
  const std::string block = page.substr(found.begin, found.end - found.begin);
  const std::string header = read_text(kAgentsHeader);

  struct Record {
    const char* name;
    const char* heading;
    const char* sample;  // a field the header parse must find, so that an empty parse cannot pass
  };
  for (const Record& record :
       {Record{"Household", "Household field", "employed"}, Record{"Firm", "Firm field", "inv"}}) {
    const std::set<std::string> code = declared_fields(header, record.name, kAgentHeader);
    ASSERT_TRUE(code.count(record.sample)) << "found no field " << record.sample << " in " << record.name << " of "
                                           << kAgentsHeader << "; read: " << joined(code);
    ASSERT_TRUE(code.count("unique_id")) << record.name << " lost its base class fields; read: " << joined(code);
    const std::set<std::string> documented = table_names(block, record.heading);
    std::set<std::string> undocumented;
    std::set<std::string> unknown;
    for (const std::string& field : code) {
      if (!documented.count(field)) undocumented.insert(field);
    }
    for (const std::string& field : documented) {
      if (!code.count(field)) unknown.insert(field);
    }
    EXPECT_TRUE(undocumented.empty()) << record.name << " fields missing from the agent-fields block of " << kPage
                                      << ": " << joined(undocumented);
    EXPECT_TRUE(unknown.empty()) << "the agent-fields block of " << kPage << " lists " << record.name
                                 << " fields that agents.hpp does not declare: " << joined(unknown);
  }
}

// The page's section on the random streams: the model generator makes the
// endowments, the first supplier links and one uniform wage draw per firm a
// month, whatever happens; the entropy stream makes the employers and the
// rest. So two models that differ only in the entropy seed have the same
// endowments and supplier links and make the same model-generator draws.
TEST(ModelPage, ModelGeneratorDrawsWhatThePageSays) {
  Parameters params = test::small_parameters();
  params.init_households = 60;
  params.init_firms = 9;
  const auto a = test::build_model(params, 1);
  const auto b = test::build_model(params, 2);
  const auto F = static_cast<std::uint64_t>(params.init_firms);

  for (std::size_t i = 0; i < a->Household_list.size(); ++i) {
    const Household& x = a->Household_list[i];
    const Household& y = b->Household_list[i];
    EXPECT_EQ(x.w, y.w) << "household " << i;
    EXPECT_EQ(x.m, y.m) << "household " << i;
    EXPECT_EQ(x.c, y.c) << "household " << i;
    EXPECT_EQ(x.connections_typeA, y.connections_typeA) << "household " << i;
  }
  for (std::size_t j = 0; j < a->Firm_list.size(); ++j) {
    const Firm& x = a->Firm_list[j];
    const Firm& y = b->Firm_list[j];
    EXPECT_EQ(x.w, y.w) << "firm " << j;
    EXPECT_EQ(x.p, y.p) << "firm " << j;
    EXPECT_EQ(x.inv_max, y.inv_max) << "firm " << j;
  }
  std::size_t other_employers = 0;
  for (std::size_t i = 0; i < a->Household_list.size(); ++i) {
    other_employers += a->Household_list[i].connections_typeB.front() != b->Household_list[i].connections_typeB.front();
  }
  EXPECT_GT(other_employers, 0U) << "the employers should come from the entropy stream";

  for (int month = 1; month <= 4; ++month) {
    const std::uint64_t outputs = a->streams().model.outputs();
    const std::uint64_t calls = a->streams().model.random_calls();
    a->step();
    b->step();
    EXPECT_EQ(a->streams().model.random_calls() - calls, F) << "month " << month << ": one uniform per firm";
    EXPECT_EQ(a->streams().model.outputs() - outputs, 2 * F) << "month " << month;
    EXPECT_EQ(b->streams().model.outputs(), a->streams().model.outputs()) << "month " << month;
  }
  EXPECT_EQ(a->streams().model.random(), b->streams().model.random()) << "the model generators have parted";
}

}  // namespace
}  // namespace hm
