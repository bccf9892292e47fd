// Intervention lists as JSON: the form of `household-run --interventions
// FILE.json`, of a sweep's "interventions" and of a run identity's
// "interventions": a JSON list of texts, each one intervention in the text
// form of economy/interventions.hpp ("30:theta=0.5", "120:household_money+=1"),
// applied by month, those of one month in the order listed.
// Errors are InterventionError (status 2 from the programs), one line naming
// the entry; a file that cannot be read is a FileError.
#pragma once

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

// Reads the file at `path` and its list.
std::vector<Intervention> read_interventions_file(const std::string& path);

// The list as JSON text: ["30:theta=0.5",...].
std::string interventions_json(const std::vector<Intervention>& schedule);

// The table of intervention kinds as JSON text, for pages that list them:
// {"kinds":[{"name","form","operators":[...],"money_rank","meaning","limits"},...],
//  "money_rank":"what NAME@topS and NAME@bottomS mean"}, kinds in table order.
std::string intervention_kinds_json();

}  // namespace hm
