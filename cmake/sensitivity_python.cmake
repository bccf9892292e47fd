# household-sweep runs the Python package for sensitivity designs and their
# statistics (src/sweep/design/sensitivity_sweep.hpp) through src/toolkit/python_child.hpp,
# which starts every such child. Compiled in as its defaults:
# the interpreter the package is built for (as python/find_python.cmake
# chooses it) and the build's python folder, where an in-tree build lays the
# package out. HM_PYTHON overrides the interpreter when the program runs;
# PYTHONPATH adds folders after the package and its dependencies.
if(DEFINED PYTHON_EXECUTABLE)
  set(hm_sensitivity_python ${PYTHON_EXECUTABLE})
elseif(EXISTS /usr/bin/python3)
  set(hm_sensitivity_python /usr/bin/python3)
else()
  set(hm_sensitivity_python python3)
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/toolkit/python_child.cpp PROPERTIES COMPILE_DEFINITIONS
  "HM_DEFAULT_PYTHON=\"${hm_sensitivity_python}\";HM_BUILD_PYTHON_PATH=\"${CMAKE_BINARY_DIR}/python\"")
