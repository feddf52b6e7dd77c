# Unity builds: a target's sources compiled a few at a time as one unit.
#
# Nearly all of a unit's time goes into parsing and instantiating the same
# heavy headers (Asio and Beast with coroutines, Qt, GoogleTest, JSON, fmt)
# and emitting the same inline code again; a batch of sources does that once.
# A batch is recompiled whenever one of its files changes, so an edit costs a
# few files' time instead of one; KORVO_UNITY_BUILD=OFF builds every source on
# its own again.
#
# Test programs (as cmake/test_flags.cmake finds them) are batched: they are
# many small units that include the same headers. The application's test
# programs (Qt, moc) and the libraries are not batched yet: the libraries'
# sources share file-local names (log targets, limits, helpers) that would
# clash in one unit. A source that cannot share a unit with the others of its
# target says why beside SKIP_UNITY_BUILD_INCLUSION in its directory's
# CMakeLists.txt.
option(KORVO_UNITY_BUILD "Compile each target's sources in batches (unity build)" OFF)
set(KORVO_UNITY_BATCH_SIZE 4 CACHE STRING "Sources per unit of a unity build")

# A batch of heavy test files takes more memory than one file (1.7 GB against
# 1.35 GB for the heaviest), so batched units compile in a pool of their own,
# at 2 GB a job, sized from the machine's memory like the others
# (CMakeLists.txt).
math(EXPR _korvo_unity_jobs "${_korvo_mem_mib} / 2048")
if(_korvo_unity_jobs LESS 1)
  set(_korvo_unity_jobs 1)
endif()
if(_korvo_unity_jobs GREATER KORVO_COMPILE_JOBS)
  set(_korvo_unity_jobs ${KORVO_COMPILE_JOBS})
endif()
set(KORVO_UNITY_COMPILE_JOBS ${_korvo_unity_jobs} CACHE STRING "Parallel compile jobs of batched units (memory bound)")
set_property(GLOBAL APPEND PROPERTY JOB_POOLS korvo_unity_compile=${KORVO_UNITY_COMPILE_JOBS})

# Called once, after every directory has defined its targets.
function(korvo_apply_unity_build)
  if(NOT KORVO_UNITY_BUILD)
    return()
  endif()
  _korvo_compiled_test_targets(_tests)
  set(_n 0)
  foreach(_t ${_tests})
    get_target_property(_moc ${_t} AUTOMOC)
    if(_moc)
      continue()
    endif()
    # A program of one source has nothing to batch.
    get_target_property(_srcs ${_t} SOURCES)
    list(FILTER _srcs INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(LENGTH _srcs _count)
    if(_count LESS 2)
      continue()
    endif()
    get_target_property(_unity ${_t} UNITY_BUILD)
    if(_unity STREQUAL "OFF")
      continue()
    endif()
    set_target_properties(${_t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KORVO_UNITY_BATCH_SIZE}
                                           JOB_POOL_COMPILE korvo_unity_compile)
    # g++ takes a batched source for a header and warns about its file-local
    # types in test classes and coroutine frames; in a source of its own
    # nothing is reported.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${_t} PRIVATE -Wno-subobject-linkage)
    endif()
    math(EXPR _n "${_n} + 1")
  endforeach()
  message(STATUS "Unity build: ${_n} targets")
endfunction()
