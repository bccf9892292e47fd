// report.html as text: written with summary.csv when household-sweep ends a
// sweep; self-contained (its scripts and styles inlined, a policy that
// forbids requests); its data is the summary's; text from outside (the
// folder's name) cannot end an element; a design of many points is drawn as
// the spread of the points' means. How it renders is tested in the browser
// (web/tests/sweep_report.test.js).
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "sweep/report/report_assets.hpp"
#include "sweep/report/sweep_report.hpp"
#include "sweep/sweep_main.hpp"
#include "sweep_test_support.hpp"

namespace hm {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Each search starts one character past the previous match, so overlapping matches count too: "aa"
// is found twice in "aaa". A part that is absent gives 0.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

// Script and style elements take their text raw, so a "</" in an asset could end its element
// early, and "<!--" can change where a script is taken to end. Only the page script must be
// non-empty; an empty chart script is allowed for where the script elements are counted below.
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
  // The first point leaves xi out and the second sets it, so xi stands in both labels and in a
  // column of summary.csv; the first point shows the default, 0.01.
  write_text(sweep_file, R"({"steps": 4, "base": {"init_households": 60, "init_firms": 12},
    "points": [{"delta": 0.019}, {"delta": 0.05, "xi": 0.02}], "replicates": 2,
    "series": ["Mean Price", "Employment Rate", "Total Production"]})");
  // A folder path made to break out of the page's elements ("a<" holds "script><b>&x").
  const fs::path dir = root_ / "a</script><b>&x";
  ::testing::internal::CaptureStderr();
  const std::vector<std::string> args = {sweep_file, "--out", dir.string(), "--jobs", "2"};
  // The program's main function runs inside the test process; it takes the arguments without the
  // program's name, and a version string that is easy to find in the page.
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
  // The folder's path holds a closing script tag but no opening one, so writing it raw, in the
  // markup or in the JSON data, would make the two counts differ.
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
  // The data ends at the first closing script tag after its opening tag, so this cut gives whole
  // JSON only while a "</script>" from the folder's path is not written raw inside it.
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
  // The loop stores a field for each comma it meets; the last field has none after it and is added
  // afterwards. Fields 0 to 9 are point, delta, xi, step, series, runs, mean, sd, ci_low and
  // ci_high.
  for (std::size_t comma; (comma = row.find(',', at)) != std::string::npos; at = comma + 1) {
    fields.push_back(row.substr(at, comma - at));
  }
  fields.push_back(row.substr(at));
  // JSON indices start at 0, so [1][2] is point 2, month 3. The page's low and high equal the
  // plain interval only while that interval lies within the series' range; a sweep changed so that
  // this row passes 0 or 1 would need the cut applied first, as in
  // BandsStopAtTheRangeAndLabelsAreShort.
  EXPECT_EQ(data["series"][1]["mean"][1][2].get<double>(), std::stod(fields[6]));
  EXPECT_EQ(data["series"][1]["low"][1][2].get<double>(), std::stod(fields[8]));
  EXPECT_EQ(data["series"][1]["high"][1][2].get<double>(), std::stod(fields[9]));
}

// One summary cell's confidence interval and its runs' extremes, with the range the series can
// take (lowest to highest).
struct BandCase {
  const char* what;
  double ci_low, ci_high, min, max, lowest, highest;
  double low, high;  // the band drawn
};

TEST(ReportBand, IsCutToTheSeriesRangeButNeverInsideTheRunsValues) {
  // An infinite bound leaves that side uncut, as for a count, which has a floor of 0 but no
  // ceiling.
  const double inf = std::numeric_limits<double>::infinity();
  const BandCase cases[] = {
      {"inside the range", 0.2, 0.8, 0.3, 0.7, 0.0, 1.0, 0.2, 0.8},
      {"a share's interval above 1", 0.85, 1.11, 0.9, 1.0, 0.0, 1.0, 0.85, 1.0},
      {"a count's interval below 0", -50.0, 60.0, 0.0, 12.0, 0.0, inf, 0.0, 60.0},
      {"no range", -0.04, 0.06, 0.005, 0.02, -inf, inf, -0.04, 0.06},
      {"runs outside the range keep their values", -0.5, 1.2, -0.2, 1.05, 0.0, 1.0, -0.2, 1.05},
  };
  for (const auto& c : cases) {
    SummaryCell cell;
    cell.runs = 3;
    cell.ci_low = c.ci_low;
    cell.ci_high = c.ci_high;
    cell.min = c.min;
    cell.max = c.max;
    // The lower end is the larger of ci_low and min(lowest, min), the upper end the smaller of
    // ci_high and max(highest, max). In the last case the lower end is max(-0.5, min(0, -0.2)) =
    // -0.2 and the upper min(1.2, max(1, 1.05)) = 1.05. Both ends are picked from the inputs, not
    // computed, so exact comparison holds.
    const auto [low, high] = band_within_range(cell, c.lowest, c.highest);
    EXPECT_EQ(low, c.low) << c.what;
    EXPECT_EQ(high, c.high) << c.what;
  }
}

// Through a whole sweep: a share's bands in the page stop at 1 where
// summary.csv's interval (kept as Student's t gives it) passes it; point
// labels are short, with the full values kept for hovering.
TEST_F(SweepReport, BandsStopAtTheRangeAndLabelsAreShort) {
  const std::string sweep_file = (root_ / "sweep.json").string();
  // Two replicates leave Student's t one degree of freedom, which makes intervals wide even when
  // the runs are close; that is what pushes some of them past the range. Changing these parameters
  // or the seed can take those cases away, and the last check then fails.
  write_text(sweep_file, R"({"steps": 12, "base": {"init_households": 30, "init_firms": 10, "num_typeA": 3,
    "theta": 0.5, "Phi_max": 0.05, "Phi_min": 0.02, "gamma": 3},
    "points": [{"delta": 0.0123456789}, {"delta": 0.05}], "replicates": 2, "entropy_seed": 3,
    "series": ["Employment Rate", "Mean Price"]})");
  const fs::path dir = root_ / "out";
  ::testing::internal::CaptureStderr();
  const std::vector<std::string> args = {sweep_file, "--out", dir.string(), "--quiet"};
  const int status = household_sweep_main(args, "9.9.9");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(status, 0) << err;
  const std::string page = read_text(dir / "report.html");
  const std::string open = "<script type=\"application/json\" id=\"report-data\">";
  const std::size_t begin = page.find(open) + open.size();
  const auto data = nlohmann::json::parse(page.substr(begin, page.find("</script>", begin) - begin));
  EXPECT_EQ(data["points"][0]["label"], "delta=0.0123456789");
  // The short label rounds to four significant digits: 0.0123456789 becomes 0.01235.
  EXPECT_EQ(data["points"][0]["short"], "delta=0.01235");
  EXPECT_EQ(data["series"][0]["lowest"], 0.0);
  EXPECT_EQ(data["series"][0]["highest"], 1.0);
  // JSON has no infinity, so a series without a lower bound has null here.
  EXPECT_TRUE(data["series"][1]["lowest"].is_null());

  // summary.csv: point,delta,step,series,runs,mean,sd,ci_low,ci_high,min,max
  int cut = 0;
  for (const auto& line : lines_of(read_text(dir / "summary.csv"))) {
    // The 2 after the series name is the runs column, so only rows summarising both replicates are
    // compared. The matched text is 19 characters long, which puts the start of the mean at its
    // position plus 19.
    if (line.find(",Employment Rate,2,") == std::string::npos) continue;
    std::vector<double> v;
    std::size_t at = line.find(",Employment Rate,2,") + 19;
    for (std::size_t comma; (comma = line.find(',', at)) != std::string::npos; at = comma + 1) {
      v.push_back(std::stod(line.substr(at, comma - at)));
    }
    v.push_back(std::stod(line.substr(at)));  // mean, sd, ci_low, ci_high, min, max
    const auto point = static_cast<std::size_t>(std::stoi(line.substr(0, line.find(','))) - 1);
    // The step is the third column because this sweep has one design column, delta; std::stoi
    // stops at the comma after it. A row starting "2,0.05,7," gives point index 1 and step index
    // 6.
    const auto step = static_cast<std::size_t>(std::stoi(line.substr(line.find(',', line.find(',') + 1) + 1)) - 1);
    const double high = data["series"][0]["high"][point][step].get<double>();
    const double low = data["series"][0]["low"][point][step].get<double>();
    // The same rule as in the band cases, worked out from summary.csv: an interval reaching 1.2
    // over runs whose maximum is 0.98 is drawn up to 1.
    EXPECT_EQ(high, std::min(v[3], std::max(1.0, v[5])));
    EXPECT_EQ(low, std::max(v[2], std::min(0.0, v[4])));
    EXPECT_LE(high, 1.0);
    EXPECT_GE(low, 0.0);
    // Counts the rows whose interval really leaves the range; without one, the comparisons above
    // would pass even if nothing were ever cut.
    if (v[3] > 1.0 || v[2] < 0.0) ++cut;
  }
  EXPECT_GT(cut, 0);  // the sweep did give intervals past the range
}

// Beyond 32 points the page carries, per series and month, the median and the
// lowest and highest of the points' means (summary.csv's), a table naming the
// points at the ends at the last month, and the outcomes' spread over the
// points; up to 32, every point's line and outcomes.
TEST_F(SweepReport, ManyPointsAreDrawnAsTheSpreadOfTheirMeans) {
  for (const int points : {32, 33}) {
    SCOPED_TRACE(points);
    std::string list;
    for (int k = 0; k < points; ++k)
      list += (k ? ", " : "") + std::string("{\"delta\": ") + std::to_string(0.01 + 0.001 * k) + "}";
    const std::string sweep_file = (root_ / ("sweep-" + std::to_string(points) + ".json")).string();
    write_text(sweep_file, R"({"steps": 3, "base": {"init_households": 20, "init_firms": 4, "num_typeA": 2},
      "replicates": 2, "entropy_seed": 5, "common_random_numbers": true, "baseline": 1,
      "series": ["Mean Wage", "Employment Rate"], "outcomes": {"burn_in": 1, "series": ["Mean Wage"]}, "points": [)" +
                               list + "]}");
    const fs::path dir = root_ / ("out-" + std::to_string(points));
    ::testing::internal::CaptureStderr();
    const std::vector<std::string> args = {sweep_file, "--out", dir.string(), "--quiet", "--jobs", "2"};
    const int status = household_sweep_main(args, "9.9.9");
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(status, 0) << err;
    const std::string page = read_text(dir / "report.html");
    const std::string open = "<script type=\"application/json\" id=\"report-data\">";
    const std::size_t begin = page.find(open) + open.size();
    const auto data = nlohmann::json::parse(page.substr(begin, page.find("</script>", begin) - begin));
    ASSERT_EQ(data["points"].size(), static_cast<std::size_t>(points));
    // The outcomes' table: a row per point and series, or per series and statistic (6) for a spread.
    // (The effects' tests come first, in a table of the same class: start at the outcomes' heading.)
    const std::size_t outcomes = page.find("<table class=\"outcomes\">", page.find("Run-level outcomes"));
    ASSERT_NE(outcomes, std::string::npos);
    const std::string table = page.substr(outcomes, page.find("</table>", outcomes) - outcomes);
    EXPECT_EQ(count(table, "<tr><td>"), points <= 32 ? 32u : 6u);
    if (points <= 32) {
      EXPECT_FALSE(data["spread"].get<bool>());
      EXPECT_EQ(data["series"][0]["mean"].size(), 32u);
      EXPECT_EQ(page.find("<table class=\"spread\">"), std::string::npos);
      continue;
    }
    EXPECT_TRUE(data["spread"].get<bool>());
    EXPECT_FALSE(data["series"][0].contains("mean"));
    EXPECT_FALSE(data["effects"]["series"][0].contains("mean"));
    // Mean Wage's point means by month, from summary.csv:
    // point,delta,step,series,runs,mean,...
    std::vector<std::vector<double>> means(3);
    std::vector<std::vector<int>> owners(3);
    for (const auto& line : lines_of(read_text(dir / "summary.csv"))) {
      if (line.find(",Mean Wage,") == std::string::npos) continue;
      std::vector<std::string> f;
      std::size_t at = 0;
      for (std::size_t comma; (comma = line.find(',', at)) != std::string::npos; at = comma + 1) {
        f.push_back(line.substr(at, comma - at));
      }
      const auto step = static_cast<std::size_t>(std::stoi(f[2]) - 1);
      means[step].push_back(std::stod(f[5]));
      owners[step].push_back(std::stoi(f[0]));
    }
    for (std::size_t step = 0; step < 3; ++step) {
      SCOPED_TRACE(step + 1);
      ASSERT_EQ(means[step].size(), 33u);
      std::vector<double> sorted = means[step];
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(data["series"][0]["low"][step].get<double>(), sorted.front());
      EXPECT_EQ(data["series"][0]["high"][step].get<double>(), sorted.back());
      EXPECT_EQ(data["series"][0]["median"][step].get<double>(), sorted[16]);
    }
    // The table names the point with the highest mean wage at month 3.
    const auto top = std::max_element(means[2].begin(), means[2].end()) - means[2].begin();
    EXPECT_NE(page.find("<table class=\"spread\">"), std::string::npos);
    EXPECT_NE(page.find("(point " + std::to_string(owners[2][top]) + ": delta="), std::string::npos);
  }
}

}  // namespace
}  // namespace hm
