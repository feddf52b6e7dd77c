# The core logs through its one logger (core/korvo-log) only: no other file
# of the core or the bridge may use the logging backend directly.
file(GLOB_RECURSE _files LIST_DIRECTORIES false
     ${ROOT}/core/*.cpp ${ROOT}/core/*.hpp ${ROOT}/core/*.h
     ${ROOT}/bridge/*.cpp ${ROOT}/bridge/*.hpp ${ROOT}/bridge/*.h)
set(_bad "")
foreach(f ${_files})
  if(f MATCHES "^${ROOT}/core/korvo-log/")
    continue()
  endif()
  file(STRINGS ${f} _hits REGEX "spdlog")
  if(_hits)
    file(RELATIVE_PATH _rel ${ROOT} ${f})
    list(APPEND _bad ${_rel})
  endif()
endforeach()
if(_bad)
  list(JOIN _bad "\n  " _shown)
  message(FATAL_ERROR "logging outside the core's logger (use korvo/log/log.hpp):\n  ${_shown}")
endif()
