// How a run's rule variants (economy/variant_table.hpp) are recorded and read
// back: their names in the run identity's "variants" list, and the fields a
// variant makes live beyond the agent records in the checkpoint's
// "variant_fields" object. Both are written only for a run with variants, so
// the files of a run without any are exactly those of the model as specified.
// Invariant: what variant_fields_json() writes, load_variant_fields() reads
// back to the same values, and it refuses any other text (unknown names, a
// field that no variant of the run makes live, or one it needs but misses).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "economy/model.hpp"

namespace hm {

// ,"variants":["name",...] for the identity object, or "" for no variant.
std::string variants_identity_json(VariantSet variants);

// ,"variant_fields":{...} for the checkpoint object, or "" when the run's
// variants make no field of their own live. Fields are lists in Firm_list order.
std::string variant_fields_json(const MacroModel& model);

// The variants named by the identity object `run` (none when it has no
// "variants"). Throws StateError for anything but a list of distinct known names.
VariantSet variants_of_run(const nlohmann::json& run);

// Sets the fields of variant_fields_json() from the checkpoint object into
// `model`, whose parameters already hold the run's variants. Throws StateError.
void load_variant_fields(const nlohmann::json& checkpoint, MacroModel& model);

}  // namespace hm
