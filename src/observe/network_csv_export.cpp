#include "observe/network_csv_export.hpp"

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "observe/atomic_file.hpp"
#include "observe/export_text_buffer.hpp"
#include "toolkit/number_text.hpp"

namespace hm {
namespace {

void append_id(std::string& out, std::uint32_t id) {
  // The largest id, 4294967295, has ten digits, so the conversion cannot run out of room. to_chars
  // writes no terminating zero, hence the append by range.
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof(digits), id).ptr;
  out.append(digits, end);
}

void append_header(std::string& out, const TableLayout& table) {
  out.append(table.first_column);
  out.push_back(',');
  out.append(table.second_column);
  out.push_back('\n');
}

void write_links(AtomicFile& file, const TableLayout& table, const std::vector<LinkRow>& rows) {
  ExportTextBuffer buffer(file);
  append_header(buffer.text(), table);
  for (const LinkRow& link : rows) {
    append_id(buffer.text(), link.first);
    buffer.text().push_back(',');
    append_id(buffer.text(), link.second);
    buffer.text().push_back('\n');
    // Called after each whole row. A row is at most 22 bytes (two ids of ten digits, a comma and a
    // newline), so the text stays within the 1024 bytes reserved beyond a chunk.
    buffer.maybe_flush();
  }
  // The last rows rarely fill a chunk and would be missing without this. For an empty table it
  // writes the header alone.
  buffer.flush();
}

void write_liquidity(AtomicFile& file, const std::vector<LiquidityRow>& rows) {
  ExportTextBuffer buffer(file);
  append_header(buffer.text(), kLiquidityTable);
  for (const LiquidityRow& entry : rows) {
    append_id(buffer.text(), entry.household);
    buffer.text().push_back(',');
    append_number_text(buffer.text(), entry.money);
    buffer.text().push_back('\n');
    buffer.maybe_flush();
  }
  buffer.flush();
}

// `folder` absolute, without "." or ".." or a trailing '/'.
std::filesystem::path normal_absolute(const std::filesystem::path& folder) {
  std::filesystem::path at = std::filesystem::absolute(folder).lexically_normal();
  // A trailing slash leaves an empty file name: "/data/out/" becomes "/data/out". The root "/" has
  // no relative part and stays as it is.
  if (!at.has_filename() && at.has_relative_path()) at = at.parent_path();
  return at;
}

// The nearest folder at or above `folder` that exists; FileError when
// something other than a folder is in the way.
std::filesystem::path nearest_existing_folder(const std::filesystem::path& folder) {
  std::filesystem::path at = normal_absolute(folder);
  while (true) {
    std::error_code ec;
    // A link that names nothing, or a loop of links, would pass for a
    // missing folder here and fail only when the folder is made.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec))) {
      std::error_code follow;
      if (!std::filesystem::exists(std::filesystem::status(at, follow))) {
        const bool loop = follow == std::errc::too_many_symbolic_link_levels;
        throw FileError("cannot write CSV files to '" + folder.string() + "': '" + at.string() + "' is " +
                        (loop ? "a loop of symbolic links" : "a symbolic link to nothing (a dangling link)"));
      }
    }
    const auto status = std::filesystem::status(at, ec);
    if (std::filesystem::exists(status)) {
      if (!std::filesystem::is_directory(status)) {
        throw FileError("cannot write CSV files to '" + folder.string() + "': '" + at.string() + "' is not a folder");
      }
      return at;
    }
    if (!at.has_relative_path()) return at;
    at = at.parent_path();
  }
}

}  // namespace

std::string csv_file_name(const TableLayout& table) { return std::string(table.name) + ".csv"; }

void check_output_folder(const std::filesystem::path& folder, std::span<const std::string> file_names,
                         FolderMissing missing) {
  if (folder.empty()) throw FileError("cannot write CSV files to '': the folder path is empty");
  if (missing == FolderMissing::make) {
    const std::filesystem::path existing = nearest_existing_folder(folder);
    if (existing != normal_absolute(folder)) {
      // Nothing of ours is there yet: the folder that exists must take new folders.
      if (::access(existing.c_str(), W_OK | X_OK) != 0) {
        throw FileError("cannot make the folder '" + folder.string() + "' in '" + existing.string() +
                        "': " + std::strerror(errno));
      }
      // Some folders pass that test and take no new folder (/proc): making
      // the first missing folder, and removing it at once, tells before the run.
      const std::filesystem::path first = existing / *normal_absolute(folder).lexically_relative(existing).begin();
      if (::mkdir(first.c_str(), 0700) != 0) {
        if (errno == EEXIST) return;  // made meanwhile by someone else
        throw FileError("cannot make the folder '" + folder.string() + "' in '" + existing.string() +
                        "': " + std::strerror(errno));
      }
      ::rmdir(first.c_str());
      return;
    }
  }
  for (const std::string& name : file_names) check_writable(folder / name);
}

void make_output_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // create_directories returns false for a folder that already exists but sets no error, so the
  // error code decides and not the return value.
  if (ec) throw FileError("cannot make the folder '" + folder.string() + "': " + ec.message());
}

void check_csv_folder(const std::filesystem::path& folder, FolderMissing missing) {
  std::vector<std::string> names;
  for (const TableLayout* table : {&kSupplierTable, &kEmploymentTable, &kLiquidityTable}) {
    names.push_back(csv_file_name(*table));
  }
  // Checked whether or not the tables will carry a run identity, since only the folder is known
  // here.
  names.push_back(kRunFileName);
  check_output_folder(folder, names, missing);
}

void write_network_csv(const NetworkTables& tables, const std::filesystem::path& folder, FolderMissing missing) {
  // Runs before anything is made, so a refused request leaves no new folders behind.
  check_csv_folder(folder, missing);
  if (missing == FolderMissing::make) {
    make_output_folder(folder);
    // The first check stops at the parent when the folder is missing. Now that the folder exists,
    // this one, with the default `refuse`, tests each file name in it.
    check_csv_folder(folder);
  }
  // Every file is complete before the first rename; an AtomicFile not yet
  // committed removes its temporary file when an error unwinds past it.
  AtomicFile suppliers(folder / csv_file_name(kSupplierTable));
  AtomicFile employment(folder / csv_file_name(kEmploymentTable));
  AtomicFile liquidity(folder / csv_file_name(kLiquidityTable));
  std::optional<AtomicFile> run;
  // Without a run identity no AtomicFile is opened for run.json, and one already in the folder is
  // left alone.
  if (tables.run) run.emplace(folder / kRunFileName);
  write_links(suppliers, kSupplierTable, tables.supplier_links);
  write_links(employment, kEmploymentTable, tables.employment_links);
  write_liquidity(liquidity, tables.liquidity);
  suppliers.finish();
  employment.finish();
  if (run) run->write(run_identity_json(*tables.run) + "\n");
  liquidity.finish();
  if (run) run->finish();
  suppliers.commit();
  employment.commit();
  liquidity.commit();
  if (run) run->commit();
}

void export_network_csv(const MacroModel& model, const std::filesystem::path& folder, FolderMissing missing) {
  write_network_csv(gather_network_tables(model), folder, missing);
}

}  // namespace hm
