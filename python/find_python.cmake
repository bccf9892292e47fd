# Finds the Python the package is built for and Debian's pybind11. The system
# Python (/usr/bin/python3) is the default, not whatever python3 comes first
# on PATH, since Debian's pybind11, pandas and distributed belong to it; pass
# -DPYTHON_EXECUTABLE=... to build for another. Sets HM_PYTHON_FOUND.
# Included by python/ and tests/python/ so both agree; not used with sanitizers.
set(HM_PYTHON_FOUND OFF)
if(NOT HM_SANITIZE)
  if(NOT DEFINED PYTHON_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(PYTHON_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python the household_model package is built for")
  endif()
  if(NOT DEFINED Python_EXECUTABLE AND DEFINED PYTHON_EXECUTABLE)
    set(Python_EXECUTABLE ${PYTHON_EXECUTABLE} CACHE FILEPATH "Python the household_model package is built for")
  endif()
  if(NOT TARGET pybind11::module)
    find_package(pybind11 CONFIG QUIET)
  endif()
  if(TARGET pybind11::module)
    set(HM_PYTHON_FOUND ON)
  endif()
endif()
