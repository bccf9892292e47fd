// What every sweep report inlines, embedded at build time (the generated
// report_assets.cpp): the report's own script and style (report_page.js and
// report_page.css beside this header) and the chart library, uPlot's script
// and style. The chart library's two are empty when the program was built
// without the page's npm packages; the report is then written without charts.
// Invariant (checked by the tests): none holds "</" or "<!--", so each is
// inlined into its <script> or <style> element as it is.
#pragma once

#include <string_view>

namespace hm {

std::string_view report_chart_script();
std::string_view report_chart_style();
std::string_view report_page_script();
std::string_view report_page_style();

}  // namespace hm
