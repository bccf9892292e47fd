/*
 * Writes the model's network as one directed GraphML graph: a node for each household and firm
 * with its kind and money, then an edge for each supplier and employment link. The links and the
 * run identity come from gather_network_tables, while the nodes are read straight from the model.
 * All text passes through one ExportTextBuffer into an AtomicFile, which is committed only after
 * the closing tags are flushed.
 */
#include "observe/network_graphml_export.hpp"

#include <charconv>
#include <string>

#include "observe/atomic_file.hpp"
#include "observe/export_text_buffer.hpp"
#include "observe/network_export.hpp"
#include "toolkit/number_text.hpp"

namespace hm {
namespace {

// Declares the keys that the data elements below refer to. A new data key needs its declaration
// here, with the element it belongs to and its type.
constexpr char kPreamble[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\"\n"
    "    xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
    "    xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns "
    "http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\">\n"
    "  <key id=\"kind\" for=\"node\" attr.name=\"kind\" attr.type=\"string\"/>\n"
    "  <key id=\"money\" for=\"node\" attr.name=\"money\" attr.type=\"double\"/>\n"
    "  <key id=\"type\" for=\"edge\" attr.name=\"type\" attr.type=\"string\"/>\n"
    "  <key id=\"run\" for=\"graph\" attr.name=\"run\" attr.type=\"string\"/>\n"
    "  <graph id=\"economy\" edgedefault=\"directed\">\n";

// Text as XML character data.
void append_escaped(std::string& out, std::string_view text) {
  // Works byte by byte, which keeps UTF-8 intact, as no byte of a multi-byte character equals one
  // of these ASCII signs. {"month":3} becomes {&quot;month&quot;:3}.
  for (char ch : text) {
    switch (ch) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&quot;");
        break;
      default:
        out.push_back(ch);
    }
  }
}

constexpr char kClosing[] =
    "  </graph>\n"
    "</graphml>\n";

void append_id(std::string& out, std::uint32_t id) {
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof(digits), id).ptr;
  out.append(digits, end);
}

// The id is written without its kind, so households and firms share one id space and an edge finds
// its ends by number alone. `kind` is not escaped and must hold no XML markup signs.
void append_node(std::string& out, std::uint32_t id, std::string_view kind, double money) {
  out.append("    <node id=\"");
  append_id(out, id);
  out.append("\"><data key=\"kind\">");
  out.append(kind);
  out.append("</data><data key=\"money\">");
  append_number_text(out, money);
  out.append("</data></node>\n");
}

// The table's first column becomes the source: supplier edges run from household to firm,
// employment edges from firm to household.
void append_edge(std::string& out, const LinkRow& link, std::string_view type) {
  out.append("    <edge source=\"");
  append_id(out, link.first);
  out.append("\" target=\"");
  append_id(out, link.second);
  out.append("\"><data key=\"type\">");
  out.append(type);
  out.append("</data></edge>\n");
}

}  // namespace

void export_network_graphml(const MacroModel& model, const std::filesystem::path& path) {
  // Gathered before the file is opened, so an error while gathering leaves the disk untouched.
  const NetworkTables tables = gather_network_tables(model);
  AtomicFile file(path);
  ExportTextBuffer buffer(file);
  buffer.text().append(kPreamble);
  // The run that made the graph, as a graph attribute holding its identity JSON.
  buffer.text().append("    <data key=\"run\">");
  // Without a run identity the data element is still written, but empty.
  if (tables.run) append_escaped(buffer.text(), run_identity_json(*tables.run));
  buffer.text().append("</data>\n");
  for (const Household& household : model.Household_list) {
    append_node(buffer.text(), household.unique_id, "household", household.m);
    buffer.maybe_flush();
  }
  for (const Firm& firm : model.Firm_list) {
    append_node(buffer.text(), firm.unique_id, "firm", firm.m);
    buffer.maybe_flush();
  }
  for (const LinkRow& link : tables.supplier_links) {
    append_edge(buffer.text(), link, kSupplierEdgeType);
    buffer.maybe_flush();
  }
  for (const LinkRow& link : tables.employment_links) {
    append_edge(buffer.text(), link, kEmploymentEdgeType);
    buffer.maybe_flush();
  }
  buffer.text().append(kClosing);
  buffer.flush();
  file.commit();
}

}  // namespace hm
