/*
 * Looks up an embedded page file by URL path with a linear scan of page_assets(), and picks its
 * Content-Type by suffix; both compare text exactly, case included.
 */
#include "dashboard/page_assets.hpp"

namespace hm::dashboard {

const PageAsset* find_page_asset(std::string_view path) {
  for (const PageAsset& asset : page_assets()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::string_view content_type_for(std::string_view path) {
  const auto ends_with = [&](std::string_view suffix) {
    // The size test comes first: with a path shorter than the suffix the subtraction would wrap
    // and substr would throw.
    return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
  };
  if (ends_with(".html")) return "text/html; charset=utf-8";
  if (ends_with(".js")) return "text/javascript; charset=utf-8";
  if (ends_with(".css")) return "text/css; charset=utf-8";
  if (ends_with(".svg")) return "image/svg+xml";
  if (ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

}  // namespace hm::dashboard
