// Helpers shared by the export tests: small models, a scratch folder removed
// after each test, snapshots of a folder's files, and running the Debian
// Python readers (openpyxl, networkx) that read exports back independently,
// and HM_NEED_PYTHON_MODULE, which skips a test whose reader is missing, or
// fails it when HM_REQUIRE_ALL is on.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <vector>
#include "toolkit/shell_words.hpp"

#include "economy/model.hpp"
#include "toolkit/output_sink.hpp"

namespace hm::export_test {

inline const std::string kPython = "/usr/bin/python3";
inline const std::filesystem::path kScripts = std::filesystem::path(HM_TEST_DATA).parent_path() / "observe";

struct ModelSize {
  std::int64_t households;
  std::int64_t firms;
  std::int64_t num_typeA;
};

// A model of the given size on streams with entropy seed `entropy_seed`,
// stepped `steps` months with price lines discarded.
inline std::unique_ptr<MacroModel> make_model(ModelSize size, int steps = 0, std::uint64_t entropy_seed = 1) {
  Parameters params;
  params.init_households = size.households;
  params.init_firms = size.firms;
  params.num_typeA = size.num_typeA;
  NullSink quiet;
  auto streams = std::make_shared<RunStreams>();
  streams->seed_entropy(entropy_seed);
  auto model = std::make_unique<MacroModel>(params, streams);
  {
    ScopedLines scoped(*streams, quiet);
    for (int i = 0; i < steps; ++i) model->step();
  }
  return model;
}

// Removes every employment link on both sides.
inline void unemploy_everyone(MacroModel& model) {
  for (auto& household : model.Household_list) {
    household.connections_typeB.clear();
    household.employed = false;
  }
  for (auto& firm : model.Firm_list) firm.connections_typeB.clear();
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hm-export-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Every entry below the folder (relative path) with its bytes; folders map to "<dir>".
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
      const std::string name = std::filesystem::relative(entry.path(), path_).string();
      entries[name] = entry.is_directory() ? std::string("<dir>") : read_bytes(entry.path());
    }
    return entries;
  }

 private:
  std::filesystem::path path_;
};

struct CommandResult {
  int status = -1;
  std::string output;  // standard output only
};

inline std::string quoted(const std::string& text) { return shell_word(text); }

inline CommandResult run_command(const std::string& command) {
  CommandResult result;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char chunk[1 << 14];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) result.output.append(chunk, got);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline bool python_has(const std::string& module) {
  return run_command(kPython + " -c " + quoted("import " + module) + " 2>/dev/null").status == 0;
}

// HM_REQUIRE_ALL as a switch, in CMake's spellings (ON/OFF, 1/0, YES/NO,
// TRUE/FALSE; unset is off); nullopt for any other value. The build gives
// the tests its own HM_REQUIRE_ALL option, so that with it on a reader module
// that cannot be imported fails the tests that need it instead of skipping them.
inline std::optional<bool> modules_required() {
  const char* raw = std::getenv("HM_REQUIRE_ALL");
  std::string value = raw ? raw : "";
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (value == "1" || value == "on" || value == "yes" || value == "true" || value == "y") return true;
  if (value.empty() || value == "0" || value == "off" || value == "no" || value == "false" || value == "n") {
    return false;
  }
  return std::nullopt;
}

// Why the test cannot read its files back ("" when kPython imports
// `module`), naming the Debian package; each module is tried once.
inline std::string missing_module(const std::string& module, const std::string& package) {
  static std::map<std::string, bool> known;
  const auto found = known.find(module);
  const bool have = found != known.end() ? found->second : (known[module] = python_has(module));
  return have ? "" : kPython + " cannot import " + module + " (Debian " + package + ")";
}

// In a test body: skips the test when kPython cannot import `module`, or fails
// it when HM_REQUIRE_ALL is on (or is not a switch).
#define HM_NEED_PYTHON_MODULE(module, package)                                                                       \
  if (const std::string hm_missing = ::hm::export_test::missing_module(module, package); !hm_missing.empty()) {      \
    const auto hm_required = ::hm::export_test::modules_required();                                                  \
    if (!hm_required)                                                                                                \
      GTEST_FAIL() << "HM_REQUIRE_ALL must be ON or OFF (or 1 or 0), got '" << std::getenv("HM_REQUIRE_ALL") << "'"; \
    if (*hm_required) GTEST_FAIL() << hm_missing << "; HM_REQUIRE_ALL is on";                                        \
    GTEST_SKIP() << hm_missing;                                                                                      \
  }                                                                                                                  \
  static_assert(true)

// Runs one of the reader scripts beside this file; fails the test on a non-zero status.
inline std::string run_reader(const std::string& script, const std::vector<std::string>& args) {
  std::string command = kPython;
  command.append(" ").append(quoted((kScripts / script).string()));
  for (const auto& arg : args) command.append(" ").append(quoted(arg));
  CommandResult result = run_command(command);
  EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
  return result.output;
}

inline std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true) {
    auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// Lines of a reader's output, without the empty piece after the last line end.
inline std::vector<std::vector<std::string>> parse_lines(const std::string& output) {
  std::vector<std::vector<std::string>> lines;
  for (const auto& line : split(output, '\n')) {
    if (!line.empty()) lines.push_back(split(line, '\t'));
  }
  return lines;
}

// Runs a reader on several files at once (one interpreter start) and returns
// each file's lines, in the order given, without the "file" line itself.
inline std::vector<std::vector<std::vector<std::string>>> read_back(const std::string& script,
                                                                    const std::vector<std::string>& paths) {
  std::vector<std::vector<std::vector<std::string>>> files;
  for (auto& line : parse_lines(run_reader(script, paths))) {
    if (line[0] == "file") {
      files.emplace_back();
    } else if (!files.empty()) {
      files.back().push_back(std::move(line));
    }
  }
  EXPECT_EQ(files.size(), paths.size()) << script << " did not read every file";
  files.resize(paths.size());
  return files;
}

}  // namespace hm::export_test
