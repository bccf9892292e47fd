#include "toolkit/python_child.hpp"

#include <cstdlib>
#include <filesystem>

#ifndef HM_DEFAULT_PYTHON
#define HM_DEFAULT_PYTHON "python3"
#endif
#ifndef HM_BUILD_PYTHON_PATH
#define HM_BUILD_PYTHON_PATH ""
#endif

namespace hm {
namespace {

namespace fs = std::filesystem;

// Run with -I -c: argv[1] is the package's folder (or empty), argv[2] the
// folders of PYTHONPATH, argv[3] the module, the rest the module's arguments.
constexpr const char* kBootstrap =
    "import os, runpy, sys\n"
    "sys.path[:] = [p for p in sys.path if p not in ('', '.')]\n"
    "if sys.argv[1]: sys.path.insert(0, sys.argv[1])\n"
    "sys.path.extend(p for p in sys.argv[2].split(os.pathsep) if os.path.isabs(p))\n"
    "module = sys.argv[3]\n"
    "sys.argv = [module] + sys.argv[4:]\n"
    "runpy.run_module(module, run_name='__main__', alter_sys=True)\n";

// The build's python folder when it holds the package, else empty.
std::string package_folder() {
  const fs::path build = HM_BUILD_PYTHON_PATH;
  std::error_code ec;
  if (!build.empty() && fs::is_directory(build / "household_model", ec)) return build.string();
  return "";
}

}  // namespace

std::string python_interpreter() {
  const char* chosen = std::getenv("HM_PYTHON");
  return chosen != nullptr && *chosen != '\0' ? chosen : HM_DEFAULT_PYTHON;
}

std::vector<std::string> python_module_argv(const std::string& module, const std::vector<std::string>& args) {
  const char* given = std::getenv("PYTHONPATH");
  std::vector<std::string> argv{python_interpreter(),          "-I",  "-c", kBootstrap, package_folder(),
                                given != nullptr ? given : "", module};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

ChildResult run_python_module(const std::string& module, const std::vector<std::string>& args) {
  return run_child(python_module_argv(module, args));
}

}  // namespace hm
