// Which Host header values the dashboard answers. A page on another site can
// make a browser send requests to this machine under that site's own name (DNS
// rebinding); refusing every name that does not belong to this server stops
// those requests from reaching the run controls.
// The names allowed: localhost, 127.0.0.1 and [::1] always; the listen address
// itself (HOST) when it is something else; and, when listening on every address
// (0.0.0.0 or ::), any IPv4 or bracketed IPv6 address, since an address cannot
// be rebound. Each may carry a port (":" and 1 to 5 digits up to 65535); names
// compare without regard to case.
#pragma once

#include <string_view>

namespace hm::dashboard {

// True when a request with Host `host` may be answered by a server listening on `listen_host`.
bool host_is_allowed(std::string_view host, std::string_view listen_host);

}  // namespace hm::dashboard
