#include "economy/parameters.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "toolkit/number_text.hpp"

namespace hm {
namespace {

#define HM_WHOLE(name) ParameterInfo{#name, ParameterKind::whole, &Parameters::name, nullptr}
#define HM_REAL(name) ParameterInfo{#name, ParameterKind::real, nullptr, &Parameters::name}

constexpr ParameterInfo kTable[] = {
    HM_WHOLE(seed),    HM_WHOLE(init_households), HM_WHOLE(init_firms), HM_WHOLE(num_typeA),
    HM_REAL(delta),    HM_REAL(phi_max),          HM_REAL(phi_min),     HM_REAL(theta),
    HM_REAL(Phi_max),  HM_REAL(Phi_min),          HM_REAL(alpha),       HM_REAL(Psi_price),
    HM_REAL(Psi_quant), HM_REAL(xi),              HM_WHOLE(beta),       HM_REAL(pi),
    HM_WHOLE(n),       HM_WHOLE(gamma),           HM_WHOLE(lambda_),    HM_REAL(Theta),
};

#undef HM_WHOLE
#undef HM_REAL

// Agent ids and list positions are 32-bit, so the whole population must fit.
constexpr std::int64_t kMaxAgents = std::numeric_limits<std::uint32_t>::max();

[[noreturn]] void refuse(std::string_view name, const std::string& reason) {
  throw ParameterError("parameter " + std::string(name) + " " + reason);
}

}  // namespace

std::span<const ParameterInfo> parameter_table() { return kTable; }

const ParameterInfo* find_parameter(std::string_view name) {
  for (const auto& info : kTable) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

void set_parameter(Parameters& params, std::string_view name, std::string_view text) {
  const ParameterInfo* info = find_parameter(name);
  if (!info) throw ParameterError("unknown parameter '" + std::string(name) + "'");
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (info->kind == ParameterKind::whole) {
    if (!text.empty() && text.front() == '+') ++first;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (text.empty() || ec == std::errc::result_out_of_range) {
      refuse(name, "must be a whole number, got '" + std::string(text) + "'");
    }
    if (ec != std::errc() || ptr != last || first == last) {
      refuse(name, "must be a whole number, got '" + std::string(text) + "'");
    }
    params.*(info->whole) = value;
  } else {
    if (!text.empty() && text.front() == '+') ++first;
    double value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (text.empty() || ec != std::errc() || ptr != last || first == last || !std::isfinite(value)) {
      refuse(name, "must be a finite real number, got '" + std::string(text) + "'");
    }
    params.*(info->real) = value;
  }
}

std::string parameter_text(const Parameters& params, const ParameterInfo& info) {
  if (info.kind == ParameterKind::whole) return std::to_string(params.*(info.whole));
  return number_text(params.*(info.real));
}

void check_parameters(const Parameters& p) {
  if (p.seed < 0 || p.seed > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
    refuse("seed", "must be from 0 to 4294967295, got " + std::to_string(p.seed));
  }
  if (p.init_households < 1) {
    refuse("init_households", "must be at least 1, got " + std::to_string(p.init_households));
  }
  if (p.num_typeA < 1) refuse("num_typeA", "must be at least 1, got " + std::to_string(p.num_typeA));
  if (p.init_firms <= p.num_typeA) {
    refuse("init_firms", "must be greater than num_typeA (" + std::to_string(p.num_typeA) + "), got " +
                             std::to_string(p.init_firms));
  }
  if (p.init_households > kMaxAgents - p.init_firms) {
    refuse("init_households", "plus init_firms must be at most " + std::to_string(kMaxAgents) + ", got " +
                                  std::to_string(p.init_households) + " + " + std::to_string(p.init_firms));
  }
  if (p.n < 0) refuse("n", "must be at least 0, got " + std::to_string(p.n));
  if (p.beta < 0) refuse("beta", "must be at least 0, got " + std::to_string(p.beta));
  if (p.lambda_ < 0) refuse("lambda_", "must be at least 0, got " + std::to_string(p.lambda_));
}

}  // namespace hm
