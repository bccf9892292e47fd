// Parameters: the model's 20 constructor parameters with their defaults, the
// table that names them (for setting any of them by name from text), and the
// limits within which a model can be built and stepped. A Parameters value is
// plain data; check_parameters() is what refuses a set outside the limits.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hm {

struct Parameters {
  std::int64_t seed = 1;
  std::int64_t init_households = 1000;
  std::int64_t init_firms = 100;
  std::int64_t num_typeA = 7;
  double delta = 0.019;
  double phi_max = 1.0;
  double phi_min = 0.25;
  double theta = 0.02;
  double Phi_max = 1.15;
  double Phi_min = 1.025;
  double alpha = 0.9;
  double Psi_price = 0.25;
  double Psi_quant = 0.25;
  double xi = 0.01;
  std::int64_t beta = 50;
  double pi = 0.1;
  std::int64_t n = 7;
  std::int64_t gamma = 24;
  std::int64_t lambda_ = 3;
  double Theta = 0.75;
};

// A parameter set or a parameter text that cannot be used; the message names
// the parameter and the reason.
class ParameterError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

enum class ParameterKind { whole, real };

struct ParameterInfo {
  const char* name;
  ParameterKind kind;
  std::int64_t Parameters::*whole;  // set when kind is whole
  double Parameters::*real;         // set when kind is real
};

// The 20 parameters in constructor order.
std::span<const ParameterInfo> parameter_table();
// nullptr when no parameter has exactly this name.
const ParameterInfo* find_parameter(std::string_view name);

// Sets the parameter `name` from `text`: whole numbers in plain decimal (an
// optional sign), reals as finite decimal numbers. Throws ParameterError.
void set_parameter(Parameters& params, std::string_view name, std::string_view text);
// The value of a parameter as text (reals as number text).
std::string parameter_text(const Parameters& params, const ParameterInfo& info);

// Throws ParameterError naming the first parameter outside the limits.
void check_parameters(const Parameters& params);

}  // namespace hm
