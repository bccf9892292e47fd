// The one error type of the system. Every error this code throws on purpose is
// an `Error` (or a type derived from it) carrying a kind that says what went
// wrong from the caller's side; each program maps kinds to its own answer once
// (an exit status, an HTTP status, a Python exception) instead of catching each
// error type in turn.
// Invariants: the message is the whole explanation, in one line or made one
// line by the program that shows it; the kind never changes after construction.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace hm {

enum class ErrorKind {
  usage,        // the command line or call is malformed
  parameter,    // a parameter value or set the model cannot use
  file,         // a file or folder that cannot be read or written
  request,      // a request body or text from outside that cannot be read
  state,        // what is asked does not fit the state found (a saved run, a folder, the running model)
  unavailable,  // the service cannot answer now (stopping, no model yet, an address in use)
  internal,     // a run that left the rules' range, or a fault of this program
};

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  ErrorKind kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

// The kind's name as written above ("usage", "parameter", ...).
std::string_view error_kind_name(ErrorKind kind) noexcept;

// The exit status of a command-line program that ends with an error of this
// kind: 2 for input the user can correct before running (usage, parameter,
// request, state), 1 for a run that could not be carried out (file, unavailable, internal).
int exit_status(ErrorKind kind) noexcept;

}  // namespace hm
