// Runs a module of the project's Python package (household_model) in a child
// interpreter, so that nothing from the working folder or the environment can
// decide which code runs. The interpreter starts isolated (python3 -I: no
// working folder or script folder on sys.path, no PYTHON* variables, no user
// site-packages), and a short bootstrap then puts the package's folder first
// on sys.path, ahead of the standard library and the site-packages that hold
// the package's dependencies. The absolute folders PYTHONPATH names come
// after all of those: a package installed elsewhere is still found there, but
// no module in them can stand in for one the package imports (a numpy.py
// beside the user's files, say). Relative and empty entries, which would mean
// the working folder, are left out.
// The interpreter is HM_PYTHON when set, else the one the build was made for;
// the package's folder is the build's python folder when it holds the package.
// Invariants: the child is started as an argument vector (never a shell) and
// reaped before run_python_module() returns (toolkit/child_process.hpp).
#pragma once

#include <string>
#include <vector>

#include "toolkit/child_process.hpp"

namespace hm {

// The interpreter a package module runs with: HM_PYTHON, else the build's default.
std::string python_interpreter();

// The argument vector that runs `module` with `args` as described above.
std::vector<std::string> python_module_argv(const std::string& module, const std::vector<std::string>& args);

// Runs `module` (e.g. "household_model.sensitivity") with `args`; see child_process.hpp for the result.
ChildResult run_python_module(const std::string& module, const std::vector<std::string>& args);

}  // namespace hm
