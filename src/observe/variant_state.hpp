// How a run's rule variants (economy/variant_table.hpp) are recorded and read
// back: their names in the run identity's "variants" list, the parameters
// they read of their own in its "variant_parameters" object, and the fields a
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

// ,"variant_parameters":{"name":value,...} for the identity object: the
// variant parameters the run's variants read (economy/parameters.hpp), or ""
// when they read none.
std::string variant_parameters_identity_json(const Parameters& params);

// Sets into `params`, whose variants are already those of the run, the
// variant parameters of the identity object `run`. Throws StateError unless
// "variant_parameters" holds exactly those the variants read, as numbers
// within their limits (and is absent when they read none).
void load_variant_parameters(const nlohmann::json& run, Parameters& params);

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
