# household-sweep runs the Python package for sensitivity designs and their
# statistics (src/sweep/sensitivity_sweep.hpp). Compiled in as its defaults:
# the interpreter the package is built for (as python/find_python.cmake
# chooses it) and the build's python folder, where an in-tree build lays the
# package out. HM_PYTHON and PYTHONPATH override them when the program runs.
if(DEFINED PYTHON_EXECUTABLE)
  set(hm_sensitivity_python ${PYTHON_EXECUTABLE})
elseif(EXISTS /usr/bin/python3)
  set(hm_sensitivity_python /usr/bin/python3)
else()
  set(hm_sensitivity_python python3)
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/sweep/sensitivity_sweep.cpp PROPERTIES COMPILE_DEFINITIONS
  "HM_DEFAULT_PYTHON=\"${hm_sensitivity_python}\";HM_BUILD_PYTHON_PATH=\"${CMAKE_BINARY_DIR}/python\"")
