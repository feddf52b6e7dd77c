# libFuzzer targets, built in a tree of their own (KORVO_FUZZ=ON, clang).
#
# A component's fuzz targets are found, never listed: every
#   <component dir>/fuzz/<name>_fuzz.cpp
# becomes the executable fuzz-<name>, linked to the component's library, with
# the component's src/ on its include path, and is seeded from
#   <component dir>/fuzz/corpus/<name>/
# A target whose inputs are larger than libFuzzer's default (4096 bytes) or
# that needs other flags names them in <component dir>/fuzz/<name>.options,
# one libFuzzer flag a line ("-max_len=262144"); "#" starts a comment.
# korvo_component() does this for every core component; a tool calls
# korvo_fuzz_targets(LIBRARY <its library>) from its own CMakeLists.txt.
#
# Each target is also a test of the fuzz tree: it runs for
# KORVO_FUZZ_SECONDS over a working copy of its seeds, and any crash, leak,
# sanitizer report or time-out fails it. `tests/fuzz/run` builds the tree and
# runs those tests; a target runs longer by hand as
#   build/fuzz/fuzz/fuzz-<name> build/fuzz/fuzz-work/<name> <seed dir>

option(KORVO_FUZZ "Build the libFuzzer targets instead of the tests (clang only)" OFF)
set(KORVO_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz target runs as a test")
# libFuzzer's time-out of one input is wall time: on a loaded machine an input
# takes longer by the machine's load, so tests/fuzz/run raises it by the load
# it finds. Every seed runs well under a second on a free core.
set(KORVO_FUZZ_TIMEOUT 10 CACHE STRING "libFuzzer's time-out of one input in the fuzz tests, in seconds of wall time")
set(KORVO_FUZZ_LINK_JOBS 2 CACHE STRING "Fuzz targets linked at once (the sanitizer links are large)")

if(KORVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KORVO_FUZZ needs clang (libFuzzer); configure with CC=clang-19 CXX=clang++-19")
  endif()
  # Every library of the tree, third-party code included, is instrumented for
  # coverage and checked by the address and undefined-behaviour sanitizers;
  # only the targets link the fuzzer's main.
  set(_korvo_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
  add_compile_options(${_korvo_fuzz_flags})
  # libstdc++ 12 calls get_temporary_buffer, which it marks deprecated, from
  # its own algorithms; clang reports that against our code.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-declarations>)
  add_link_options(-fsanitize=address,undefined)
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS korvo_fuzz_link=${KORVO_FUZZ_LINK_JOBS})
  add_custom_target(fuzz)
endif()

# korvo_fuzz_targets(LIBRARY lib [DIR dir] [SRC_DIR dir] [DEPS ...] [DEAD_STRIP])
#   DIR defaults to the calling directory, SRC_DIR to DIR/src.
#   DEAD_STRIP: the library holds a reader in a file beside code no target
#   calls (a store's coroutines, network fetches); the library is compiled
#   with a section per function and the targets' links drop the sections
#   their entry points do not reach, so what only that code calls need not be
#   in the fuzz tree. A reader's own call to something missing still fails the
#   link. Such targets link with lld: GNU ld reports every undefined reference
#   of a file it takes, also in the sections it then drops.
function(korvo_fuzz_targets)
  if(NOT KORVO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "DEAD_STRIP" "LIBRARY;DIR;SRC_DIR" "DEPS" ${ARGN})
  if(F_DEAD_STRIP)
    target_compile_options(${F_LIBRARY} PRIVATE -ffunction-sections -fdata-sections)
  endif()
  if(NOT F_DIR)
    set(F_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT F_SRC_DIR)
    set(F_SRC_DIR ${F_DIR}/src)
  endif()
  file(GLOB _targets CONFIGURE_DEPENDS ${F_DIR}/fuzz/*_fuzz.cpp)
  foreach(_src ${_targets})
    get_filename_component(_file ${_src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" _name ${_file})
    set(_t fuzz-${_name})
    if(TARGET ${_t})
      message(FATAL_ERROR "fuzz target ${_name} is defined twice (${_src})")
    endif()
    add_executable(${_t} ${_src})
    set_target_properties(${_t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
                                           JOB_POOL_LINK korvo_fuzz_link)
    target_include_directories(${_t} PRIVATE ${F_SRC_DIR} ${F_DIR}/fuzz)
    target_compile_options(${_t} PRIVATE ${KORVO_WARNINGS})
    target_link_options(${_t} PRIVATE -fsanitize=fuzzer)
    if(F_DEAD_STRIP)
      target_compile_options(${_t} PRIVATE -ffunction-sections -fdata-sections)
      target_link_options(${_t} PRIVATE -fuse-ld=lld -Wl,--gc-sections)
    endif()
    target_link_libraries(${_t} PRIVATE ${F_LIBRARY} ${F_DEPS})
    add_dependencies(fuzz ${_t})

    set(_seeds ${F_DIR}/fuzz/corpus/${_name})
    set(_work ${CMAKE_BINARY_DIR}/fuzz-work/${_name})
    file(MAKE_DIRECTORY ${_work})
    # A fixed seed keeps the short run of the tests repeatable; longer runs by
    # hand take a random one.
    set(_args -max_total_time=${KORVO_FUZZ_SECONDS} -seed=1 -timeout=${KORVO_FUZZ_TIMEOUT} -rss_limit_mb=2048
              -print_final_stats=1
              -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz-artifacts/${_name}- ${_work})
    set(_options ${F_DIR}/fuzz/${_name}.options)
    if(EXISTS ${_options})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_options})
      file(STRINGS ${_options} _lines)
      foreach(_line ${_lines})
        string(REGEX REPLACE "#.*" "" _line "${_line}")
        string(STRIP "${_line}" _line)
        if(_line)
          list(INSERT _args 0 ${_line})
        endif()
      endforeach()
    endif()
    if(EXISTS ${_seeds})
      list(APPEND _args ${_seeds})
    else()
      message(WARNING "fuzz target ${_name} has no seed corpus at ${_seeds}")
    endif()
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-artifacts)
    add_test(NAME fuzz.${_name} COMMAND ${_t} ${_args})
    # ctest's own limit stays past the run and the slowest input it may end on.
    math(EXPR _limit "${KORVO_FUZZ_SECONDS} + 4 * ${KORVO_FUZZ_TIMEOUT} + 540")
    set_tests_properties(fuzz.${_name} PROPERTIES LABELS fuzz TIMEOUT ${_limit}
                         ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endforeach()
endfunction()
