# Libraries the engine links beyond the standard library and threads:
# libxlsxwriter writes the network workbook (found through pkg-config).
find_package(PkgConfig REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
target_link_libraries(household_observe PRIVATE PkgConfig::XLSXWRITER)
# Boost.Math (headers only): the t quantiles of the sweep summary's confidence intervals.
find_package(Boost 1.74 QUIET)
if(NOT Boost_FOUND)
  message(FATAL_ERROR "Boost headers not found: apt-get install libboost-dev (scripts/deps does)")
endif()
target_link_libraries(household_sweep PRIVATE Boost::headers)
# OpenSSL's libcrypto: the SHA-256 digest that seals a checkpoint's content.
find_package(OpenSSL QUIET COMPONENTS Crypto)
if(NOT OpenSSL_FOUND)
  message(FATAL_ERROR "OpenSSL's libcrypto not found: apt-get install libssl-dev (scripts/deps does)")
endif()
target_link_libraries(household_toolkit PRIVATE OpenSSL::Crypto)
# zlib: the gzip-compressed agent panels.
find_package(ZLIB REQUIRED)
target_link_libraries(household_observe PRIVATE ZLIB::ZLIB)
