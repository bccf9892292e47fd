# Libraries the engine links beyond the standard library and threads:
# libxlsxwriter writes the network workbook (found through pkg-config).
find_package(PkgConfig REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
target_link_libraries(household_engine PRIVATE PkgConfig::XLSXWRITER)
