#include "observe/intervention_list.hpp"

#include <fstream>
#include <sstream>

#include "observe/atomic_file.hpp"
#include "observe/json_within_limits.hpp"
#include "toolkit/json_text.hpp"

namespace hm {

std::vector<Intervention> interventions_from_json(const nlohmann::json& value, const std::string& where) {
  if (!value.is_array()) {
    throw InterventionError(where + " must be a list of texts such as \"120:theta=0.5\"");
  }
  std::vector<Intervention> schedule;
  for (const auto& entry : value) {
    if (!entry.is_string()) {
      throw InterventionError(where + " holds " + entry.dump().substr(0, 40) +
                              ", which is not text such as \"120:theta=0.5\"");
    }
    try {
      schedule.push_back(parse_intervention(entry.get_ref<const std::string&>()));
    } catch (const InterventionError& error) {
      throw InterventionError(where + ": " + error.what());
    }
  }
  return schedule;
}

std::vector<Intervention> interventions_from_json_text(std::string_view text, const std::string& where) {
  nlohmann::json value;
  try {
    value = parse_json_within(text, JsonLimits{.max_depth = 2, .refuse_repeated_keys = true});
  } catch (const JsonLimitError&) {
    throw InterventionError(where + " must be a list of texts such as \"120:theta=0.5\"");
  } catch (const nlohmann::json::exception& error) {
    throw InterventionError(where + " is not JSON (" + std::string(error.what()).substr(0, 120) + ")");
  }
  return interventions_from_json(value, where);
}

std::vector<Intervention> read_interventions_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError("cannot read '" + path + "'");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw FileError("cannot read '" + path + "'");
  return interventions_from_json_text(text.str(), "'" + path + "'");
}

std::string interventions_json(const std::vector<Intervention>& schedule) {
  std::string out = "[";
  for (std::size_t i = 0; i < schedule.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, intervention_text(schedule[i]));
  }
  return out + "]";
}

std::string intervention_kinds_json() {
  nlohmann::json kinds = nlohmann::json::array();
  for (const InterventionKind& kind : intervention_kinds()) {
    kinds.push_back({{"name", kind.name},
                     {"form", kind.form},
                     {"operators", kind.operators},
                     {"money_rank", kind.money_rank},
                     {"meaning", kind.meaning},
                     {"limits", kind.limits}});
  }
  return nlohmann::json{{"kinds", kinds}, {"money_rank", money_rank_meaning()}}.dump();
}

}  // namespace hm
