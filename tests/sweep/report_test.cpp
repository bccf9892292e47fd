// report.html as text: written with summary.csv when household-sweep ends a
// sweep; self-contained (its scripts and styles inlined, a policy that
// forbids requests); its data is the summary's; text from outside (the
// folder's name) cannot end an element. How it renders is tested in the
// browser (web/tests/sweep_report.test.js).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sweep/report_assets.hpp"
#include "sweep/sweep_main.hpp"
#include "sweep_test_support.hpp"

namespace hm {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

TEST(ReportAssets, CanBeInlinedAsTheyAre) {
  const std::string_view assets[] = {report_chart_script(), report_chart_style(), report_page_script(),
                                     report_page_style()};
  EXPECT_FALSE(report_page_script().empty());
  for (const std::string_view text : assets) {
    EXPECT_EQ(text.find("</"), std::string_view::npos);
    EXPECT_EQ(text.find("<!--"), std::string_view::npos);
  }
}

class SweepReport : public ScratchFolder {};

TEST_F(SweepReport, WrittenAtTheEndSelfContainedWithTheSummarysData) {
  const std::string sweep_file = (root_ / "sweep.json").string();
  write_text(sweep_file, R"({"steps": 4, "base": {"init_households": 60, "init_firms": 12},
    "points": [{"delta": 0.019}, {"delta": 0.05, "xi": 0.02}], "replicates": 2,
    "series": ["Mean Price", "Employment Rate", "Total Production"]})");
  // A folder path made to break out of the page's elements ("a<" holds "script><b>&x").
  const fs::path dir = root_ / "a</script><b>&x";
  ::testing::internal::CaptureStderr();
  const std::vector<std::string> args = {sweep_file, "--out", dir.string(), "--jobs", "2"};
  const int status = household_sweep_main(args, "9.9.9");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(status, 0) << err;
  EXPECT_NE(err.find("wrote " + (dir / "summary.csv").string() + " and " + (dir / "report.html").string()),
            std::string::npos)
      << err;
  ASSERT_TRUE(fs::exists(dir / "summary.csv"));
  const std::string page = read_text(dir / "report.html");

  const std::size_t scripts = count(page, "<script");
  EXPECT_EQ(scripts, report_chart_script().empty() ? 2u : 3u);  // data, chart library, the page's own
  EXPECT_EQ(count(page, "</script>"), scripts);
  EXPECT_EQ(count(page, "<b>"), 0u);
  EXPECT_NE(page.find("<title>Sweep report: script&gt;&lt;b&gt;&amp;x</title>"), std::string::npos);  // the last name
  EXPECT_NE(page.find("a&lt;/script&gt;&lt;b&gt;&amp;x</dd>"), std::string::npos);                    // the whole path
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(page.find("src=\""), std::string::npos);
  EXPECT_EQ(page.find("href=\""), std::string::npos);
  EXPECT_NE(page.find("9.9.9"), std::string::npos);  // the program's version

  const std::string open = "<script type=\"application/json\" id=\"report-data\">";
  const std::size_t begin = page.find(open) + open.size();
  const auto data = nlohmann::json::parse(page.substr(begin, page.find("</script>", begin) - begin));
  EXPECT_EQ(data["steps"], 4);
  ASSERT_EQ(data["points"].size(), 2u);
  EXPECT_EQ(data["points"][0]["label"], "delta=0.019, xi=0.01");
  EXPECT_EQ(data["points"][1]["label"], "delta=0.05, xi=0.02");
  EXPECT_EQ(data["points"][1]["runs"], 2);
  ASSERT_EQ(data["series"].size(), 3u);
  EXPECT_EQ(data["series"][1]["label"], "Employment Rate");

  // The chart's numbers are summary.csv's: point 2, month 3, "Employment Rate".
  std::string row;
  for (const auto& line : lines_of(read_text(dir / "summary.csv"))) {
    if (line.starts_with("2,0.05,0.02,3,Employment Rate,")) row = line;
  }
  ASSERT_FALSE(row.empty());
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (std::size_t comma; (comma = row.find(',', at)) != std::string::npos; at = comma + 1) {
    fields.push_back(row.substr(at, comma - at));
  }
  fields.push_back(row.substr(at));
  EXPECT_EQ(data["series"][1]["mean"][1][2].get<double>(), std::stod(fields[6]));
  EXPECT_EQ(data["series"][1]["low"][1][2].get<double>(), std::stod(fields[8]));
  EXPECT_EQ(data["series"][1]["high"][1][2].get<double>(), std::stod(fields[9]));
}

}  // namespace
}  // namespace hm
