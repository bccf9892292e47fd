// Intervention lists as JSON: the form of `household-run --interventions
// FILE.json`, of a sweep's "interventions" and of a run identity's
// "interventions": a JSON list of texts, each one intervention in the text
// form of economy/interventions.hpp ("30:theta=0.5", "120:household_money+=1"),
// applied by month, those of one month in the order listed.
// Errors are InterventionError (status 2 from the programs), one line naming
// the entry; a file that cannot be read is a FileError.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "economy/interventions.hpp"

namespace hm {

// The interventions a parsed JSON value lists. `where` names the value in messages.
std::vector<Intervention> interventions_from_json(const nlohmann::json& value, const std::string& where);

// The interventions of a JSON text (the whole text is the list).
std::vector<Intervention> interventions_from_json_text(std::string_view text, const std::string& where);

// The most an interventions file may hold, as a sweep file.
inline constexpr std::int64_t kMaxInterventionsFileBytes = 16 * 1024 * 1024;

// Reads the file at `path` and its list: a regular file of at most
// kMaxInterventionsFileBytes, or a pipe (read to that limit); a folder, a
// device or a larger file is a FileError, and nothing waits on a named pipe
// that has no writer.
std::vector<Intervention> read_interventions_file(const std::string& path);

// The list as JSON text: ["30:theta=0.5",...].
std::string interventions_json(const std::vector<Intervention>& schedule);

// The table of intervention kinds as JSON text, for pages that list them:
// {"kinds":[{"name","form","operators":[...],"money_rank","meaning","limits"},...],
//  "money_rank":"what NAME@topS and NAME@bottomS mean"}, kinds in table order.
std::string intervention_kinds_json();

}  // namespace hm
