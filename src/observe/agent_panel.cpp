/*
 * Turns the state of a running model into CSV tables, one for households and one for firms, plain
 * or gzip-compressed. The requested names are first checked and resolved to rows of the agent
 * field tables; those rows then drive both the header and the values, so the two agree column by
 * column. Each record() appends rows to a table's text buffer, which is passed on to a temporary
 * file whenever it has grown large enough. Nothing appears under its final name until commit(),
 * which must come last, after all the record() calls.
 */
#include "observe/agent_panel.hpp"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "observe/atomic_file.hpp"
#include "observe/network_csv_export.hpp"
#include "observe/run_identity.hpp"
#include "toolkit/closest_name.hpp"
#include "toolkit/number_text.hpp"

namespace hm {
namespace {

// Used both as the buffered size at which a table is flushed and as the size of the output buffer
// for deflate.
constexpr std::size_t kChunk = 64 * 1024;

// The longest 64-bit value, the most negative one, takes 20 characters with its sign, so 24 are
// enough and to_chars cannot run out of room.
void append_whole(std::string& out, std::int64_t x) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof(digits), x).ptr;
  out.append(digits, end);
}

// The field's kind says which of its member pointers is to be read. A links field writes nothing;
// panel_columns() lets only scalar fields through.
template <class Fields>
void append_value(std::string& out, const Fields& record, const AgentField<Fields>& field) {
  switch (field.kind) {
    case AgentFieldKind::real:
      append_number_text(out, record.*(field.real));
      break;
    case AgentFieldKind::whole:
      append_whole(out, record.*(field.whole));
      break;
    case AgentFieldKind::flag:
      out.append(record.*(field.flag) ? "true" : "false");
      break;
    case AgentFieldKind::links:
      break;
  }
}

template <class Fields>
std::string header(const std::vector<const AgentField<Fields>*>& columns) {
  std::string text = "run,month,id";
  for (const AgentField<Fields>* field : columns) text += std::string(",") + field->name;
  return text + "\n";
}

std::string table_name(const char* agents, bool gzip) { return std::string(agents) + (gzip ? ".csv.gz" : ".csv"); }

}  // namespace

// One table's file: text gathered in chunks of about 64 KiB, written as it
// is or through zlib's deflate in gzip format (no file name or time in its
// header, so equal tables give equal files).
class AgentPanel::Table {
 public:
  Table(const std::filesystem::path& path, bool gzip) : file_(path), gzip_(gzip) {
    text_.reserve(kChunk + 4096);
    // Window bits of 15 are zlib's largest window, and adding 16 asks for a gzip wrapper instead
    // of a zlib one. If this throws, ~Table() does not run, but file_ is already built and its
    // destructor removes the temporary file.
    if (gzip_ && deflateInit2(&zip_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw FileError("cannot start compressing '" + path.string() + "': zlib could not be set up");
    }
  }
  ~Table() {
    if (gzip_) deflateEnd(&zip_);
  }
  // Besides the file and its single owner, zlib's internal state points back at zip_, so a copied
  // or moved stream would not work.
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  std::string& text() { return text_; }
  void maybe_flush() {
    if (text_.size() >= kChunk) flush(false);
  }
  void commit() {
    flush(true);
    file_.commit();
  }

 private:
  // With `last` false zlib may keep input to itself and give out few bytes or none; with `last`
  // true it must write all it holds and the gzip trailer, even when text_ is empty.
  void flush(bool last) {
    if (!gzip_) {
      file_.write(text_);
      text_.clear();
      return;
    }
    zip_.next_in = reinterpret_cast<Bytef*>(text_.data());
    zip_.avail_in = static_cast<uInt>(text_.size());
    unsigned char out[kChunk];
    int status = Z_OK;
    // A full output buffer means more may be waiting, so the loop goes round again. If nothing
    // was, deflate returns Z_BUF_ERROR with the buffer untouched, which ends the loop and is no
    // failure; hence only Z_STREAM_ERROR throws.
    do {
      zip_.next_out = out;
      zip_.avail_out = sizeof(out);
      status = deflate(&zip_, last ? Z_FINISH : Z_NO_FLUSH);
      if (status == Z_STREAM_ERROR) throw FileError("cannot compress '" + file_.target().string() + "'");
      file_.write(std::string_view(reinterpret_cast<const char*>(out), sizeof(out) - zip_.avail_out));
    } while (zip_.avail_out == 0 || (last && status != Z_STREAM_END));
    // Only now, since next_in pointed into this text during the loop.
    text_.clear();
  }

  AtomicFile file_;
  bool gzip_;
  z_stream zip_{};
  std::string text_;
};

// "w,m" gives two names; an empty text, "w,,m" and "w," all throw, the last because the search
// goes on once more after the final comma.
std::vector<std::string> split_panel_fields(std::string_view text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view name = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    if (name.empty()) throw PanelError("an empty field name in '" + std::string(text) + "'");
    names.emplace_back(name);
    if (comma == std::string_view::npos) return names;
    start = comma + 1;
  }
}

// Columns follow the field tables, not the order of `fields`, and are returned only if every name
// passes the checks below. They point at the tables' rows, which must outlive them.
PanelColumns panel_columns(const std::vector<std::string>& fields) {
  PanelColumns columns;
  const auto chosen = [&](const char* name) {
    return fields.empty() || std::find(fields.begin(), fields.end(), name) != fields.end();
  };
  for (const HouseholdField& field : household_field_table()) {
    if (is_scalar(field) && chosen(field.name)) columns.households.push_back(&field);
  }
  for (const FirmField& field : firm_field_table()) {
    if (is_scalar(field) && chosen(field.name)) columns.firms.push_back(&field);
  }
  std::vector<std::string_view> known;
  for (const HouseholdField& field : household_field_table()) {
    if (is_scalar(field)) known.emplace_back(field.name);
  }
  for (const FirmField& field : firm_field_table()) {
    // A name both agents have is listed once, so that a suggestion does not repeat it.
    if (is_scalar(field) && std::find(known.begin(), known.end(), field.name) == known.end()) {
      known.emplace_back(field.name);
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& name = fields[i];
    // Looks for the name among those before position i, so the second mention is the one that
    // throws.
    if (std::find(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(i), name) !=
        fields.begin() + static_cast<std::ptrdiff_t>(i)) {
      throw PanelError("the field '" + name + "' is named twice");
    }
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    const HouseholdField* household = find_household_field(name);
    const FirmField* firm = find_firm_field(name);
    if ((household && !is_scalar(*household)) || (firm && !is_scalar(*firm))) {
      throw PanelError("'" + name + "' is a list of links; a panel holds one number per field");
    }
    throw PanelError("unknown field '" + name + "'" + did_you_mean(name, known));
  }
  return columns;
}

std::vector<std::string> panel_file_names(const PanelRequest& request) {
  const PanelColumns columns = panel_columns(request.fields);
  std::vector<std::string> names;
  if (!columns.households.empty()) names.push_back(table_name("households", request.gzip));
  if (!columns.firms.empty()) names.push_back(table_name("firms", request.gzip));
  names.emplace_back(kRunFileName);
  return names;
}

// The field names and `every` are checked before the folder is made, so a request refused for them
// leaves nothing on disk. A table without columns stays a null pointer, which record() and
// commit() test.
AgentPanel::AgentPanel(std::filesystem::path dir, const PanelRequest& request, std::int64_t run)
    : dir_(std::move(dir)), request_(request), columns_(panel_columns(request.fields)), run_(run) {
  if (request_.every < 1) throw PanelError("a panel's months between rows must be at least 1");
  make_output_folder(dir_);
  if (!columns_.households.empty()) {
    households_ = std::make_unique<Table>(dir_ / table_name("households", request_.gzip), request_.gzip);
    households_->text() += header(columns_.households);
  }
  if (!columns_.firms.empty()) {
    firms_ = std::make_unique<Table>(dir_ / table_name("firms", request_.gzip), request_.gzip);
    firms_->text() += header(columns_.firms);
  }
}

// Defined here because the header only declares Table, and unique_ptr needs the complete type to
// delete it.
AgentPanel::~AgentPanel() = default;

namespace {

template <class Agent, class Fields>
void append_rows(std::string& text, std::int64_t run, std::int64_t month, const std::vector<Agent>& agents,
                 const std::vector<const AgentField<Fields>*>& columns, const auto& maybe_flush) {
  std::string prefix;
  append_whole(prefix, run);
  prefix.push_back(',');
  append_whole(prefix, month);
  prefix.push_back(',');
  for (const Agent& agent : agents) {
    text += prefix;
    append_whole(text, agent.unique_id);
    for (const AgentField<Fields>* field : columns) {
      text.push_back(',');
      append_value<Fields>(text, agent, *field);
    }
    text.push_back('\n');
    maybe_flush();
  }
}

}  // namespace

void AgentPanel::record(const MacroModel& model) {
  // Month 0 is a multiple of everything, so it needs its own test to keep the starting state out.
  // With `every` at 3, months 3, 6 and 9 are recorded.
  if (model.step_count == 0 || model.step_count % request_.every != 0) return;
  if (households_) {
    append_rows(households_->text(), run_, model.step_count, model.Household_list, columns_.households,
                [&] { households_->maybe_flush(); });
  }
  if (firms_) {
    append_rows(firms_->text(), run_, model.step_count, model.Firm_list, columns_.firms,
                [&] { firms_->maybe_flush(); });
  }
}

// The identity file is written and closed first, so a failure there leaves the earlier files as
// they were. It is renamed only after the tables, and old tables go last, once the new ones are in
// place.
void AgentPanel::commit(const MacroModel& model) {
  AtomicFile identity(dir_ / kRunFileName);
  identity.write(run_identity_json(run_identity(model)) + "\n");
  identity.finish();
  if (households_) households_->commit();
  if (firms_) firms_->commit();
  identity.commit();
  remove_other_tables();
}

void AgentPanel::remove_other_tables() const {
  // An earlier run into the same folder may have written tables this one
  // does not (the other compression, a table none of whose fields is chosen
  // now); left there, a reader's households.csv* would take in both runs.
  const std::vector<std::string> kept = panel_file_names(request_);
  // Tries all four table names. A gzip run with household fields only keeps households.csv.gz and
  // removes households.csv, firms.csv and firms.csv.gz.
  for (const char* agents : {"households", "firms"}) {
    for (const bool gzip : {false, true}) {
      const std::string name = table_name(agents, gzip);
      if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
      const std::filesystem::path path = dir_ / name;
      std::error_code ec;
      const auto status = std::filesystem::symlink_status(path, ec);
      // Only a file or a link of that name, never a folder or a device; a link goes, what it names stays.
      if (!std::filesystem::is_regular_file(status) && !std::filesystem::is_symlink(status)) continue;
      // remove() returning false without an error means the file had already gone, which is the
      // result wanted.
      if (!std::filesystem::remove(path, ec) && ec) {
        throw FileError("cannot remove '" + path.string() + "', an earlier run's table: " + ec.message());
      }
    }
  }
}

}  // namespace hm
