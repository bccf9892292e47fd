// The CSV edge lists: the network export's three tables as three CSV files in
// one folder, Type_A_Connections.csv, Type_B_Connections.csv and
// Household_Liquidity.csv, for models of any size. Each file has a header
// line of the two column names, then one line per row: ids in plain decimal,
// money as number text (reads back as exactly the same double), "\n" line
// ends. A fourth file, run.json, holds the identity of the run that made them
// (observe/run_identity.hpp). All files are written in full to temporary files before any is
// renamed into place; on failure FileError names the path and the reason and
// the folder keeps the files it had, with no temporary file behind.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "economy/model.hpp"
#include "observe/network_export.hpp"

namespace hm {

inline constexpr const char* kRunFileName = "run.json";

// The CSV file name of a table ("Type_A_Connections.csv").
std::string csv_file_name(const TableLayout& table);

// What a write does when its folder does not exist: refuse, or make it and
// any missing folders above it (as `mkdir -p`).
enum class FolderMissing { refuse, make };

// Throws FileError unless the files could be written in `folder`: it is a
// writable folder and none of the names is a folder; with
// FolderMissing::make, a folder that does not exist may instead be made in
// the nearest folder above it that exists (which must be writable). Something
// other than a folder at `folder` or above it is refused either way, and so
// is a symbolic link to nothing or a loop of links. Leaves nothing behind:
// whether the folder can be made is tried by making its first missing folder
// and removing it at once.
void check_csv_folder(const std::filesystem::path& folder, FolderMissing missing = FolderMissing::refuse);
// The same check for any folder of output files named `file_names`.
void check_output_folder(const std::filesystem::path& folder, std::span<const std::string> file_names,
                         FolderMissing missing);
// Makes `folder` and the folders above it that are missing. Throws FileError.
void make_output_folder(const std::filesystem::path& folder);

// Write the files; with FolderMissing::make, the folder is made first if
// missing (it stays if a later write fails, empty of our files).
void write_network_csv(const NetworkTables& tables, const std::filesystem::path& folder,
                       FolderMissing missing = FolderMissing::refuse);
void export_network_csv(const MacroModel& model, const std::filesystem::path& folder,
                        FolderMissing missing = FolderMissing::refuse);

}  // namespace hm
