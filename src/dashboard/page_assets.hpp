// The page's files (HTML, scripts, styles), embedded in the program at build
// time from web/static and the chart library's npm package, so the program
// serves its page with nothing read from disk or fetched at run time.
// Invariants: paths are unique and start with '/'; data is never null.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace hm::dashboard {

struct PageAsset {
  std::string_view path;  // the URL path it is served at, e.g. "/assets/app.js"
  const unsigned char* data;
  std::size_t size;
};

// Every embedded file (defined in the generated page_assets.cpp).
std::span<const PageAsset> page_assets();

// The asset served at `path`, or nullptr.
const PageAsset* find_page_asset(std::string_view path);

// The Content-Type for a path, from its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace hm::dashboard
