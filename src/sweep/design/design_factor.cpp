/*
 * Moves a factor's value between its forms: JSON, the cell text of a design column, and the fields
 * of a run. from_json() checks the input and reduces it to a FactorValue, of which kind_ decides
 * whether the number or the text counts. Variants and interventions travel as text, so apply()
 * turns that text back into a list with to_json() and puts it through the same JSON readers. Bad
 * JSON ends in a SweepError that starts with the field's path, while a bad number cell gives an
 * empty optional.
 */
#include "sweep/design/design_factor.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "economy/variant_table.hpp"
#include "sweep/design/sweep_file.hpp"
#include "toolkit/number_text.hpp"
#include "toolkit/whole_number.hpp"

namespace hm {
namespace {

using Json = nlohmann::ordered_json;

// Being noreturn lets callers end a branch or a catch block here without returning a value.
[[noreturn]] void refuse(const std::string& field, const std::string& reason) {
  throw SweepError(field + ": " + reason);
}

// `text` cut to at most `most` bytes (at a character boundary) with "..." after.
std::string shortened(const std::string& text, std::size_t most) {
  if (text.size() <= most) return text;
  // Leaves room for the three dots, so `most` must be at least 3 or the unsigned subtraction
  // wraps. With 60, a longer text keeps at most 57 of its bytes.
  std::size_t cut = most - 3;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a UTF-8 sequence
  return text.substr(0, cut) + "...";
}

// A JSON value as a short text for messages.
std::string shown(const Json& value) { return shortened(value.dump(), 60); }

// Checks the kind of number and whether it fits the type; the parameter's range is quoted in
// messages but not compared here. Only the member that matches info.kind is filled.
ParameterValue parameter_from_json(const ParameterInfo& info, const Json& value, const std::string& field) {
  ParameterValue out;
  if (info.kind == ParameterKind::whole) {
    // A whole number may come as an integral float (200.0), as many JSON writers give it.
    const bool integral_float = value.is_number_float() && std::isfinite(value.get<double>()) &&
                                value.get<double>() == std::trunc(value.get<double>());
    // is_number_integer() holds for signed and unsigned values alike, so 200 and 200.0 pass, while
    // 200.5, true and "200" are refused.
    if (!value.is_number_integer() && !integral_float) {
      refuse(field, "must be a whole number (parameter " + std::string(info.name) + ", " + parameter_range_text(info) +
                        "), got " + shown(value));
    }
    if (integral_float) {
      const double number = value.get<double>();
      // -2^63 is exact; 2^63 and above do not fit.
      if (number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
        refuse(field, "is out of range for a whole number, got " + shown(value));
      }
      // Converting a double outside the int64 range is undefined, so this must stay behind the
      // check above.
      out.whole = static_cast<std::int64_t>(number);
      return out;
    }
    // The library parses non-negative integers as unsigned, and get<std::int64_t>() converts
    // without a check: 9223372036854775808 would come out negative.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      refuse(field, "is out of range for a whole number, got " + shown(value));
    }
    out.whole = value.get<std::int64_t>();
  } else {
    if (!value.is_number()) {
      refuse(field, "must be a number (parameter " + std::string(info.name) + ", " + parameter_range_text(info) +
                        "), got " + shown(value));
    }
    out.real = value.get<double>();
    // A Json value built in code can hold NaN or infinity; dump() writes either as null, so the
    // message shows null.
    if (!std::isfinite(out.real)) refuse(field, "must be a finite number, got " + shown(value));
  }
  return out;
}

}  // namespace

VariantSet variants_from_json(const Json& value, const std::string& field) {
  if (!value.is_array()) refuse(field, "must be a list of variant names, got " + shown(value));
  std::vector<std::string> names;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!value[i].is_string()) {
      refuse(field + "[" + std::to_string(i) + "]", "must be a variant name (text), got " + shown(value[i]));
    }
    // A name over 60 bytes is cut before the lookup, so variant_set() sees the shortened form.
    names.push_back(shortened(value[i].get<std::string>(), 60));
  }
  try {
    // VariantError is turned into a SweepError for the whole list, whereas interventions are
    // refused one by one under their own index.
    return variant_set(names);
  } catch (const VariantError& error) {
    refuse(field, error.what());
  }
}

std::vector<Intervention> interventions_from_json(const Json& value, const std::string& field) {
  if (!value.is_array()) {
    refuse(field, "must be a list of interventions such as \"120:theta=0.5\", got " + shown(value));
  }
  std::vector<Intervention> out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string item = field + "[" + std::to_string(i) + "]";
    if (!value[i].is_string())
      refuse(item, "must be an intervention (text such as \"120:theta=0.5\"), got " + shown(value[i]));
    try {
      // List order is kept. A failure in the second entry is reported under "[1]", and nothing
      // read so far is returned.
      out.push_back(parse_intervention(value[i].get<std::string>()));
    } catch (const InterventionError& error) {
      refuse(item, shortened(error.what(), 300));
    }
  }
  return out;
}

namespace {

// The pieces of a text joined by `separator` (none for the empty text).
std::vector<std::string> pieces(std::string_view text, char separator) {
  std::vector<std::string> out;
  // Without this the loop would return one empty piece, and an empty schedule would become [""]
  // instead of [].
  if (text.empty()) return out;
  std::size_t begin = 0;
  // Each pass takes the text up to the next separator: "a+b" gives "a" and "b", and a trailing
  // separator gives an empty last piece.
  while (true) {
    const std::size_t end = text.find(separator, begin);
    out.emplace_back(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (end == std::string_view::npos) return out;
    begin = end + 1;
  }
}

}  // namespace

std::optional<DesignFactor> DesignFactor::named(std::string_view name) {
  if (name == "variants") return variants();
  if (name == "interventions") return interventions();
  // The factor keeps a pointer to this entry, so the entry must outlive it; the defaulted ==
  // compares that pointer too.
  if (const ParameterInfo* info = find_parameter(name)) return of_parameter(*info);
  return std::nullopt;
}

const char* DesignFactor::name() const {
  switch (kind_) {
    case FactorKind::parameter:
      return parameter_->name;
    case FactorKind::variants:
      return "variants";
    case FactorKind::interventions:
      return "interventions";
  }
  return "";
}

FactorValue DesignFactor::value_of(const Parameters& params, const std::vector<Intervention>& own) const {
  FactorValue value;
  switch (kind_) {
    case FactorKind::parameter:
      if (parameter_->kind == ParameterKind::whole) {
        value.number.whole = params.*(parameter_->whole);
      } else {
        value.number.real = params.*(parameter_->real);
      }
      break;
    case FactorKind::variants:
      // Rendering through the same function as from_json() lets same() compare the two results as
      // plain text.
      value.text = variant_set_text(params.variants);
      break;
    case FactorKind::interventions:
      value.text = schedule_text(own);
      break;
  }
  return value;
}

std::string DesignFactor::cell_text(const FactorValue& value) const {
  if (is_text()) return value.text;
  return parameter_->kind == ParameterKind::whole ? std::to_string(value.number.whole) : number_text(value.number.real);
}

std::optional<FactorValue> DesignFactor::read_cell(std::string_view cell) const {
  FactorValue value;
  if (is_text()) {
    // The text isn't checked here; a malformed one is refused only when apply() parses it.
    value.text = std::string(cell);
    return value;
  }
  const char* end = cell.data() + cell.size();
  if (parameter_->kind == ParameterKind::whole) {
    const std::optional<std::int64_t> whole = read_whole(cell);
    if (!whole) return std::nullopt;
    value.number.whole = *whole;
  } else {
    const auto [at, ec] = std::from_chars(cell.data(), end, value.number.real);
    // from_chars() stops at the first character it can't use, so "0.5x" reads 0.5 but leaves `at`
    // short of the end and is refused. An empty cell fails through `ec`.
    if (ec != std::errc() || at != end) return std::nullopt;
  }
  return value;
}

bool DesignFactor::same(const FactorValue& a, const FactorValue& b) const {
  if (is_text()) return a.text == b.text;
  // Comparing as numbers makes 0.0 and -0.0 the same value.
  return parameter_->kind == ParameterKind::whole ? a.number.whole == b.number.whole : a.number.real == b.number.real;
}

FactorValue DesignFactor::from_json(const Json& value, const std::string& field) const {
  FactorValue out;
  switch (kind_) {
    case FactorKind::parameter:
      out.number = parameter_from_json(*parameter_, value, field);
      break;
    case FactorKind::variants:
      // Parsing and rendering again replaces the input's own spelling by the text
      // variant_set_text() gives.
      out.text = variant_set_text(variants_from_json(value, field));
      break;
    case FactorKind::interventions:
      out.text = schedule_text(interventions_from_json(value, field));
      break;
  }
  return out;
}

Json DesignFactor::to_json(const FactorValue& value) const {
  switch (kind_) {
    case FactorKind::parameter:
      return parameter_->kind == ParameterKind::whole ? Json(value.number.whole) : Json(value.number.real);
    case FactorKind::variants:
      // "none" stands for the empty set and must be caught before splitting, which would make it a
      // variant name.
      return value.text == "none" ? Json::array() : Json(pieces(value.text, '+'));
    case FactorKind::interventions:
      return Json(pieces(value.text, ';'));
  }
  return Json();
}

void DesignFactor::apply(const FactorValue& value, Parameters& params, std::vector<Intervention>& own) const {
  switch (kind_) {
    case FactorKind::parameter:
      if (parameter_->kind == ParameterKind::whole) {
        params.*(parameter_->whole) = value.number.whole;
      } else {
        params.*(parameter_->real) = value.number.real;
      }
      return;
    case FactorKind::variants:
      // Replaces the whole set rather than adding to it. The text is parsed before the assignment,
      // so a SweepError leaves params.variants as it was; name() serves as the field in the
      // message.
      params.variants = variants_from_json(to_json(value), name());
      return;
    case FactorKind::interventions:
      own = interventions_from_json(to_json(value), name());
      return;
  }
}

std::string factor_names(const std::vector<DesignFactor>& factors) {
  std::string names;
  for (const DesignFactor& factor : factors) names += (names.empty() ? "" : ", ") + std::string(factor.name());
  return names;
}

}  // namespace hm
