// docs/model.md shows the engine's parameter and indicator tables: its two
// generated blocks must equal what the tables give today, so the page cannot
// drift from the code. With HM_UPDATE_MODEL_PAGE=1 the test rewrites the
// blocks instead (then review the change).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "economy/measure_table.hpp"
#include "economy/measure_text.hpp"
#include "economy/reference_text.hpp"

namespace hm {
namespace {

const std::string kPage = std::string(HM_TEST_DATA) + "/../../docs/model.md";

std::string read_page() {
  std::ifstream in(kPage, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot open " << kPage;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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
  const Generated blocks[] = {{"parameters", parameters_markdown}, {"indicators", indicators_markdown}};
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

}  // namespace
}  // namespace hm
