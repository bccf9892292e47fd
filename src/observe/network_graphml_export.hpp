// The GraphML export: both networks in one GraphML file, the format network
// tools read (networkx, Gephi, igraph). One directed graph; a node per
// household and per firm, with the node id its unique_id in plain decimal and
// the attributes "kind" ("household" or "firm") and "money" (number text, so
// it reads back as exactly the same double); an edge per supplier link,
// household -> firm with "type" = "supplier", and per employment link,
// firm -> household with "type" = "employment". Nodes come in id order, edges
// in the rows' order of the workbook sheets (supplier links first). Written
// through a temporary file renamed over the target once complete; on failure
// FileError names the path and the reason and the target is left untouched.
#pragma once

#include <filesystem>
#include <string_view>

#include "economy/model.hpp"

namespace hm {

inline constexpr std::string_view kSupplierEdgeType = "supplier";
inline constexpr std::string_view kEmploymentEdgeType = "employment";

void export_network_graphml(const MacroModel& model, const std::filesystem::path& path);

}  // namespace hm
