/*
 * Maps an error's kind to a fixed name and to a process exit status through two independent,
 * stateless switches.
 */
#include "toolkit/error.hpp"

namespace hm {

std::string_view error_kind_name(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::usage:
      return "usage";
    case ErrorKind::parameter:
      return "parameter";
    case ErrorKind::file:
      return "file";
    case ErrorKind::request:
      return "request";
    case ErrorKind::state:
      return "state";
    case ErrorKind::unavailable:
      return "unavailable";
    case ErrorKind::internal:
      return "internal";
  }
  // Reached only by a value outside the enumerators, such as a cast integer. With no default
  // label, compilers can warn when a new kind is left out.
  return "internal";
}

int exit_status(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::usage:
    case ErrorKind::parameter:
    case ErrorKind::request:
    case ErrorKind::state:
      return 2;
    case ErrorKind::file:
    case ErrorKind::unavailable:
    case ErrorKind::internal:
      return 1;
  }
  return 1;
}

}  // namespace hm
