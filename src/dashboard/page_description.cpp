/*
 * Assembles what the server is given: describe_page settles the port through choose_port, then
 * adds the compile-time tables. The overloads without a streams argument make short-lived streams
 * of their own and forward to the others.
 */
#include "dashboard/page_description.hpp"

#include "dashboard/port_text.hpp"
#include "toolkit/run_streams.hpp"

namespace hm::dashboard {

std::int64_t generate_random_port(RunStreams& streams) {
  streams.ensure_entropy_seeded();
  return streams.entropy.randint_closed(1024, 65535);
}

std::int64_t choose_port(const char* port_variable, RunStreams& streams) {
  // Only a null pointer leads to a draw; a PORT set to empty text goes to parse_port_text, which
  // throws PortError.
  if (port_variable == nullptr) return generate_random_port(streams);
  return parse_port_text(port_variable);
}

std::int64_t choose_port(const char* port_variable) {
  RunStreams streams;
  return choose_port(port_variable, streams);
}

UserParameters make_model_params() { return UserParameters(kModelParams.begin(), kModelParams.end()); }

PageDescription describe_page(const char* port_variable, RunStreams& streams) {
  PageDescription d;
  d.port = choose_port(port_variable, streams);
  d.model_params = make_model_params();
  d.elements = kPagePlaces;
  return d;
}

PageDescription describe_page(const char* port_variable) {
  RunStreams streams;
  return describe_page(port_variable, streams);
}

}  // namespace hm::dashboard
