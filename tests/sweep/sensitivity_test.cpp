// Sensitivity sweeps on the C++ side: which sweep files go to the Python
// package and which are refused before it is asked, a Python that cannot be
// run named with how to set it up, and the report's section drawn from a
// folder's design.json, sensitivity.csv and outcomes (bars with intervals,
// scatter plots for a sampled design, every text escaped). The points and
// indices themselves are tested against the package's helpers in
// tests/python/test_sensitivity_sweep.py.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "sweep/design/sensitivity_sweep.hpp"
#include "sweep/design/sweep_file.hpp"
#include "sweep/report/sensitivity_report.hpp"
#include "sweep_test_support.hpp"

namespace hm {
namespace {

using namespace testing_support;

// Counts matches that may overlap, because each search resumes one character after the last hit:
// "aa" is found twice in "aaa". The markup counted below cannot overlap itself, so there the
// result is the number of elements.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

// The function edits its argument in place, so two things are checked: no value comes back and the
// text is byte for byte the same. The word "design" must be a key of the top object to count. As a
// note's value, in text that is not JSON or in an array it is passed over without an exception.
TEST(SensitivityDesign, SweepsWithoutADesignAreLeftAsTheyAre) {
  for (const std::string text : {R"({"steps": 4, "replicates": 1})", R"({"steps": 4, "replicates": 1,
      "base": {"theta": 0.1}, "series": ["Mean Price"], "note": "design"})",
                                 "not json \"design\"", R"(["design", "analysis"])"}) {
    std::string sweep = text;
    EXPECT_FALSE(expand_sensitivity_design(sweep).has_value()) << text;
    EXPECT_EQ(sweep, text);
  }
}

// Each case must throw a SweepError that maps to exit status 2. The third message is only the tail
// of the sentence, enough to show that "grid" is named as the second source of points.
TEST(SensitivityDesign, RefusesWhatNoDesignCanMeanBeforeAskingPython) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"steps": 4, "replicates": 1, "analysis": {"outcome": "Mean Price__mean"}})",
       "analysis: an analysis needs a \"design\""},
      {R"({"steps": 4, "replicates": 1, "design": {"kind": "saltelli"}, "points": [{"theta": 0.1}]})",
       "design: a sweep gives its points by one of grid, points and design; this one has both design and points"},
      {R"({"steps": 4, "replicates": 1, "design": {"kind": "morris"}, "grid": {"theta": [0.1]}})",
       "this one has both design and grid"},
  };
  for (const auto& c : cases) {
    std::string sweep = c.text;
    try {
      expand_sensitivity_design(sweep);
      // Reached only when nothing was thrown; without it an accepted sweep would pass the test
      // unnoticed.
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const SweepError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
      EXPECT_EQ(exit_status(error.kind()), 2);
    }
    // Stands after the catch so that it also covers the path where the call threw: a refusal may
    // not leave the sweep half rewritten.
    EXPECT_EQ(sweep, c.text);  // left as it was
  }
}

// The sweep here is complete (design, analysis and outcomes), so that it gets past the early
// refusals and fails at starting Python. The path is one that does not exist, and the message must
// quote it.
TEST(SensitivityDesign, APythonThatCannotRunIsNamedWithHowToSetItUp) {
  const char* before = std::getenv("HM_PYTHON");
  // Copied before setenv, since the pointer from getenv may no longer hold the old text once the
  // variable is changed. Afterwards `before` is only compared with null.
  const std::string kept = before != nullptr ? before : "";
  ::setenv("HM_PYTHON", "/nonexistent/python3", 1);
  std::string sweep = R"({"steps": 4, "replicates": 1, "design": {"kind": "saltelli", "ranges": {"theta": [0, 1]},
    "n": 4}, "analysis": {"outcome": "Mean Price__mean"}, "outcomes": {"burn_in": 1, "series": ["Mean Price"]}})";
  const std::string text = sweep;
  try {
    expand_sensitivity_design(sweep);
    ADD_FAILURE() << "ran without Python";
  } catch (const SensitivityError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("cannot run Python '/nonexistent/python3'"), std::string::npos) << message;
    EXPECT_NE(message.find("set HM_PYTHON"), std::string::npos) << message;
    EXPECT_EQ(exit_status(error.kind()), 2);
  }
  EXPECT_EQ(sweep, text);
  // The environment belongs to the whole process, so later tests would see the bad path if it
  // stayed. Unset and empty are different states: `kept` is "" for both, which is why `before`
  // decides between setting and unsetting.
  if (before != nullptr) {
    ::setenv("HM_PYTHON", kept.c_str(), 1);
  } else {
    ::unsetenv("HM_PYTHON");
  }
}

// Gives each test a folder with the two files the section reads from disk, while the outcomes are
// handed over in memory. The kind of design and the table of indices vary; the three runs stay the
// same.
class SensitivitySection : public ScratchFolder {
 protected:
  FolderSummary folder(const std::string& kind, const std::string& indices) {
    write_text(root_ / "design.json", R"({"design": {"kind": ")" + kind + R"(", "ranges": {"theta": [0, 1]}}})");
    write_text(root_ / "sensitivity.csv", indices);
    FolderSummary summary;
    summary.dir = root_;
    summary.outcomes = OutcomeTables{};
    // Three runs with the parameters theta and delta and one outcome. The counts of scatter plots
    // and dots below follow from this table, so a row or parameter column added here changes them.
    summary.outcomes->runs =
        "run,point,replicate,theta,delta,Mean Price__mean\n1,1,1,0.1,0.02,0.5\n2,2,1,0.2,0.03,0.7\n"
        "3,3,1,0.3,0.01,0.6\n";
    return summary;
  }
};

// Two parameters with S1 and ST each give 2 bars of either class and 2 x 2 = 4 whiskers. The dots
// come from the fixture's runs: 2 plots x 3 runs = 6 circles.
TEST_F(SensitivitySection, SobolIndicesAsBarsWithIntervalsAndScatterPlots) {
  const std::string page = sensitivity_section_html(folder("saltelli",
                                                           "outcome,parameter,S1,S1_low,S1_high,ST,ST_low,ST_high\n"
                                                           "Mean Price__mean,theta,0.3,0.2,0.4,0.5,0.45,0.55\n"
                                                           "Mean Price__mean,delta,-0.05,-0.1,0.02,0.1,0.05,0.2\n"));
  EXPECT_NE(page.find("Sobol' indices"), std::string::npos);
  EXPECT_EQ(count(page, "class=\"sens-figure indices\""), 1u);
  EXPECT_EQ(count(page, "class=\"index-bar s1\""), 2u);
  EXPECT_EQ(count(page, "class=\"index-bar st\""), 2u);
  // The space after the class name lets the search match whatever second class follows it, so the
  // whiskers of S1 and ST are counted together.
  EXPECT_EQ(count(page, "class=\"index-whisker "), 4u);
  EXPECT_NE(page.find("S1 0.3 [0.2, 0.4]"), std::string::npos);
  EXPECT_NE(page.find("ST 0.1 [0.05, 0.2]"), std::string::npos);
  EXPECT_EQ(count(page, "class=\"index-zero\""), 2u);  // a negative S1 bound puts 0 inside the axis
  // One scatter plot per parameter, one dot per run.
  EXPECT_EQ(count(page, "class=\"sens-figure scatter\""), 2u);
  EXPECT_EQ(count(page, "<circle "), 6u);
}

// The fixture supplies the same runs as for the Sobol' test, so the missing plots are due to the
// kind "morris" and not to missing data.
TEST_F(SensitivitySection, MorrisEffectsWithoutScatterPlots) {
  const std::string page =
      sensitivity_section_html(folder("morris",
                                      "outcome,parameter,mu,mu_star,mu_star_low,mu_star_high,sigma\n"
                                      "Mean Price__mean,theta,-2,3,2.5,3.5,1\n"));
  EXPECT_NE(page.find("elementary effects"), std::string::npos);
  EXPECT_EQ(count(page, "class=\"index-bar mu\""), 1u);
  EXPECT_EQ(count(page, "class=\"index-bar sigma\""), 1u);
  EXPECT_NE(page.find("mu* 3 [2.5, 3.5]"), std::string::npos);
  // Searches for the bare word, so neither a plot nor a heading or class that mentions one may
  // appear.
  EXPECT_EQ(count(page, "scatter"), 0u);
}

// The row holds both forms of each number, raw mu* 3 and scaled 0.3, so the text shows which
// columns were used.
TEST_F(SensitivitySection, MorrisEffectsAreDrawnScaledByTheRangesWhenTheTableHasThem) {
  const std::string page = sensitivity_section_html(
      folder("morris",
             "outcome,parameter,mu,mu_star,mu_star_low,mu_star_high,sigma,mu_star_scaled,mu_star_scaled_low,"
             "mu_star_scaled_high,sigma_scaled\n"
             "Mean Price__mean,theta,-2,3,2.5,3.5,1,0.3,0.25,0.35,0.1\n"));
  EXPECT_NE(page.find("scaled by its range"), std::string::npos);
  EXPECT_NE(page.find("mu* 0.3 [0.25, 0.35]"), std::string::npos);
  // The "<" pins the end of the number: "sigma 0.12" would not match. In the same way the space in
  // "mu* 3 " below finds the raw value and not 0.3.
  EXPECT_NE(page.find("sigma 0.1<"), std::string::npos);
  EXPECT_EQ(page.find("mu* 3 "), std::string::npos);
}

// Both parameter rows repeat the same 0.04, as the noise belongs to the outcome. It must be
// printed once, not once per row.
TEST_F(SensitivitySection, SobolIndicesNameTheReplicatesNoiseShare) {
  const std::string page =
      sensitivity_section_html(folder("saltelli",
                                      "outcome,parameter,S1,S1_low,S1_high,ST,ST_low,ST_high,replicate_noise\n"
                                      "Mean Price__mean,theta,0.3,0.2,0.4,0.5,0.45,0.55,0.04\n"
                                      "Mean Price__mean,delta,0.1,0.0,0.2,0.2,0.1,0.3,0.04\n"));
  EXPECT_EQ(count(page, "replicate noise: 0.04 of the variance"), 1u);
}

// The outcome's name tries to close the section and open a script, and the parameter's name holds
// an ampersand. Neither contains a comma, so the row still splits into its eight columns.
TEST_F(SensitivitySection, TextFromTheFilesIsEscaped) {
  const std::string page =
      sensitivity_section_html(folder("saltelli",
                                      "outcome,parameter,S1,S1_low,S1_high,ST,ST_low,ST_high\n"
                                      "</section><script>x</script>,a&b,0.3,0.2,0.4,0.5,0.45,0.55\n"));
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("&lt;/section&gt;&lt;script&gt;"), std::string::npos);
  EXPECT_NE(page.find("a&amp;b"), std::string::npos);
}

// The steps build on one another in the same folder: first no files, then a design alone, then a
// table with only its header beside a design that is not JSON. Each gives an empty string and not
// an exception, so a report can still be written.
TEST_F(SensitivitySection, NothingWithoutADesignOrItsIndices) {
  FolderSummary summary;
  summary.dir = root_;
  EXPECT_EQ(sensitivity_section_html(summary), "");
  write_text(root_ / "design.json", R"({"design": {"kind": "saltelli"}})");
  EXPECT_EQ(sensitivity_section_html(summary), "");  // no sensitivity.csv yet
  write_text(root_ / "sensitivity.csv", "outcome,parameter\n");
  write_text(root_ / "design.json", "not json");
  EXPECT_EQ(sensitivity_section_html(summary), "");
}

}  // namespace
}  // namespace hm
