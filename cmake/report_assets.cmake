# What the sweep report inlines into every report.html: its own script and
# style (src/sweep/report/report_page.*) and the chart library (uPlot's script and
# style from the page's npm packages), embedded in the engine at build time,
# so the installed programs read nothing from the source tree. Without
# web/node_modules the reports are written without charts.
set(hm_uplot_dist ${CMAKE_SOURCE_DIR}/web/node_modules/uplot/dist)
set(hm_report_assets_cpp ${CMAKE_BINARY_DIR}/generated/report_assets.cpp)
if(EXISTS ${hm_uplot_dist}/uPlot.iife.min.js AND EXISTS ${hm_uplot_dist}/uPlot.min.css)
  set(hm_report_files ${hm_uplot_dist}/uPlot.iife.min.js ${hm_uplot_dist}/uPlot.min.css)
  set(hm_report_embed
      "report_chart_script=${hm_uplot_dist}/uPlot.iife.min.js|report_chart_style=${hm_uplot_dist}/uPlot.min.css")
else()
  hm_missing_dependency("Sweep reports will have no charts: the page's npm packages (web/node_modules) are missing. Run scripts/deps.")
  set(hm_report_files "")
  set(hm_report_embed "report_chart_script=|report_chart_style=")
endif()
set(hm_report_page ${CMAKE_SOURCE_DIR}/src/sweep/report/report_page.js ${CMAKE_SOURCE_DIR}/src/sweep/report/report_page.css)
string(APPEND hm_report_embed "|report_page_script=${CMAKE_SOURCE_DIR}/src/sweep/report/report_page.js"
       "|report_page_style=${CMAKE_SOURCE_DIR}/src/sweep/report/report_page.css")
add_custom_command(
  OUTPUT ${hm_report_assets_cpp}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${hm_report_assets_cpp} -DINCLUDE=sweep/report/report_assets.hpp
          -DFILES=${hm_report_embed} -P ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  DEPENDS ${hm_report_files} ${hm_report_page} ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
          ${CMAKE_SOURCE_DIR}/cmake/embed_bytes.cmake
  COMMENT "Embedding the sweep report's script, style and chart library"
  VERBATIM)
add_library(household_report_assets STATIC ${hm_report_assets_cpp})
target_include_directories(household_report_assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
# Linked into the Python module too, through the engine.
set_target_properties(household_report_assets PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(household_sweep PRIVATE household_report_assets)
