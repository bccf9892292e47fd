// The measure table as text for people: household-run's --list-measures
// (one line per measure: name and meaning) and the Markdown table of
// docs/model.md's "Measures" section, both generated from measure_table().
#pragma once

#include <string>

namespace hm {

std::string measures_listing();
std::string measures_markdown();

}  // namespace hm
