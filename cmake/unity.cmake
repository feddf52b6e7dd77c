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
#
# The units are written here at configure time (under <target's build
# folder>/korvo-unity/<target>/), not by CMake's UNITY_BUILD: CMake's units
# include their sources by absolute paths, so their text differs between two
# clones in other folders and ccache misses every one of them in a fresh
# clone, as CI builds. Ours include each source by its path under the source
# root, with the root on the quoted-include path (-iquote); ccache makes that
# path relative to the build folder (CCACHE_BASEDIR, as scripts/test sets), so
# a unit's command, its text and the __FILE__ of its sources are the same in
# every clone. A unit is rewritten only when its list of sources changes: a
# re-run of CMake rebuilds nothing, an edit of one source rebuilds its unit.
# Sources with flags of their own, headers, non-C++ and generated sources keep
# their place in the target.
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

# Whether a source of a target can share a unit with the target's other
# sources: a C++ source of the source tree without flags of its own (those
# would apply to the whole unit, so CMake's batching leaves such sources out
# as well), not marked SKIP_UNITY_BUILD_INCLUSION.
function(_korvo_unity_candidate target src out)
  set(${out} OFF PARENT_SCOPE)
  if(NOT src MATCHES "\\.(cpp|cc|cxx)$")
    return()
  endif()
  foreach(_p SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED)
    get_source_file_property(_v "${src}" TARGET_DIRECTORY ${target} ${_p})
    if(_v)
      return()
    endif()
  endforeach()
  get_source_file_property(_lang "${src}" TARGET_DIRECTORY ${target} LANGUAGE)
  if(_lang AND NOT _lang STREQUAL "CXX")
    return()
  endif()
  foreach(_p COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
    get_source_file_property(_v "${src}" TARGET_DIRECTORY ${target} ${_p})
    if(_v)
      return()
    endif()
  endforeach()
  file(RELATIVE_PATH _rel "${CMAKE_SOURCE_DIR}" "${src}")
  if(_rel MATCHES "^\\.\\./")
    return()
  endif()
  set(${out} ON PARENT_SCOPE)
endfunction()

# Replaces a target's batchable sources by units of KORVO_UNITY_BATCH_SIZE
# sources each, in the target's order. A unit includes its sources by their
# paths under the source root, which is on the quoted-include path: its text
# is then the same in every clone, and so is every __FILE__ in it once ccache
# has made the root relative (CCACHE_BASEDIR). Answers the number of units.
function(_korvo_unity_batch target out)
  set(${out} 0 PARENT_SCOPE)
  get_target_property(_srcs ${target} SOURCES)
  get_target_property(_src_dir ${target} SOURCE_DIR)
  get_target_property(_bin_dir ${target} BINARY_DIR)
  set(_kept)
  set(_batched)
  foreach(_s ${_srcs})
    if(_s MATCHES "\\$<")
      list(APPEND _kept "${_s}")
      continue()
    endif()
    get_filename_component(_abs "${_s}" ABSOLUTE BASE_DIR "${_src_dir}")
    _korvo_unity_candidate(${target} "${_abs}" _ok)
    if(_ok)
      list(APPEND _batched "${_abs}")
    else()
      list(APPEND _kept "${_s}")
    endif()
  endforeach()
  list(LENGTH _batched _count)
  if(_count LESS 2)
    return()
  endif()

  set(_dir "${_bin_dir}/korvo-unity/${target}")
  set(_units)
  set(_text)
  set(_in 0)
  set(_i 0)
  foreach(_abs ${_batched})
    if(_in EQUAL 0)
      set(_text "// Generated by cmake/unity.cmake: sources of ${target} compiled as one unit.\n")
    endif()
    file(RELATIVE_PATH _rel "${CMAKE_SOURCE_DIR}" "${_abs}")
    string(APPEND _text "#include \"${_rel}\"\n")
    math(EXPR _in "${_in} + 1")
    math(EXPR _count "${_count} - 1")
    if(_in EQUAL KORVO_UNITY_BATCH_SIZE OR _count EQUAL 0)
      set(_unit "${_dir}/unity_${_i}.cpp")
      korvo_write_if_changed("${_unit}" "${_text}")
      list(APPEND _units "${_unit}")
      math(EXPR _i "${_i} + 1")
      set(_in 0)
    endif()
  endforeach()
  # Units left from a configuration with more sources.
  file(GLOB _old "${_dir}/unity_*.cpp")
  foreach(_f ${_old})
    if(NOT _f IN_LIST _units)
      file(REMOVE "${_f}")
    endif()
  endforeach()

  set_property(TARGET ${target} PROPERTY SOURCES ${_units} ${_kept})
  target_compile_options(${target} PRIVATE "-iquote${CMAKE_SOURCE_DIR}")
  set(${out} ${_i} PARENT_SCOPE)
endfunction()

# Called once, after every directory has defined its targets.
function(korvo_apply_unity_build)
  if(NOT KORVO_UNITY_BUILD)
    return()
  endif()
  if(KORVO_UNITY_BATCH_SIZE LESS 1)
    message(FATAL_ERROR "KORVO_UNITY_BATCH_SIZE must be at least 1, not '${KORVO_UNITY_BATCH_SIZE}'")
  endif()
  _korvo_compiled_test_targets(_tests)
  set(_n 0)
  set(_units 0)
  foreach(_t ${_tests})
    get_target_property(_moc ${_t} AUTOMOC)
    if(_moc)
      continue()
    endif()
    # A target that sets UNITY_BUILD off keeps its sources as they are.
    get_target_property(_unity ${_t} UNITY_BUILD)
    if(NOT _unity MATCHES "-NOTFOUND$" AND NOT _unity)
      continue()
    endif()
    _korvo_unity_batch(${_t} _made)
    if(_made EQUAL 0)
      continue()
    endif()
    # The units are this file's own; CMake's batching would batch them again.
    set_target_properties(${_t} PROPERTIES UNITY_BUILD OFF JOB_POOL_COMPILE korvo_unity_compile)
    # g++ takes a batched source for a header and warns about its file-local
    # types in test classes and coroutine frames; in a source of its own
    # nothing is reported.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${_t} PRIVATE -Wno-subobject-linkage)
    endif()
    math(EXPR _n "${_n} + 1")
    math(EXPR _units "${_units} + ${_made}")
  endforeach()
  message(STATUS "Unity build: ${_n} targets, ${_units} units")
endfunction()
