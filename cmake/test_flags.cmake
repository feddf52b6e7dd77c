# Compile flags of the test programs.
#
# A test program's own code is glue: fixtures, GoogleTest or QtTest macros and
# the Asio/Beast, JSON and Qt templates they instantiate. The code it checks
# lives in the libraries, which keep the build type's flags. At -O2 the
# optimiser takes about three quarters of a heavy test unit's time; -O1 roughly
# halves it and the unit still inlines enough to run its stand-ins at speed.
# -O0 would cut more, but leaves the header-only servers and clients the
# end-to-end tests run in process several times slower.
#
# A target counts as a test program when it links GoogleTest or Qt Test,
# directly or through a test-support library; a benchmark (linking Google Benchmark) never does, so benchmarks
# measure code built as the product builds it. Set KORVO_TEST_OPT_FLAGS to an
# empty string to build the tests with the build type's flags.
set(KORVO_TEST_OPT_FLAGS "-O1" CACHE STRING "Optimisation flags of test programs in RelWithDebInfo and Release builds")

function(_korvo_collect_targets dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub ${_subdirs})
    _korvo_collect_targets(${_sub} _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# Whether a target links a test framework, directly or through a test-support
# library of the project (a fixture or a shared test main); the answer is kept
# in a global property per target.
function(_korvo_is_test target out)
  get_property(_known GLOBAL PROPERTY _korvo_is_test_${target} SET)
  if(_known)
    get_property(_r GLOBAL PROPERTY _korvo_is_test_${target})
    set(${out} ${_r} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY _korvo_is_test_${target} OFF)
  set(_r OFF)
  get_target_property(_imported ${target} IMPORTED)
  if(NOT _imported)
    get_target_property(_type ${target} TYPE)
    set(_libs)
    if(NOT _type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(_libs ${target} LINK_LIBRARIES)
    endif()
    get_target_property(_ilibs ${target} INTERFACE_LINK_LIBRARIES)
    set(_all_libs)
    foreach(_l ${_libs} ${_ilibs})
      if(_l)
        list(APPEND _all_libs ${_l})
      endif()
    endforeach()
    if(_all_libs MATCHES "GTest::|Qt6?::(Quick)?Test")
      set(_r ON)
    else()
      foreach(_l ${_all_libs})
        if(TARGET ${_l})
          _korvo_is_test(${_l} _sub)
          if(_sub)
            set(_r ON)
            break()
          endif()
        endif()
      endforeach()
    endif()
  endif()
  set_property(GLOBAL PROPERTY _korvo_is_test_${target} ${_r})
  set(${out} ${_r} PARENT_SCOPE)
endfunction()

# Every compiled target of the tree that is or links a test program.
function(_korvo_compiled_test_targets out)
  _korvo_collect_targets(${CMAKE_SOURCE_DIR} _all)
  set(_r)
  foreach(_t ${_all})
    get_target_property(_type ${_t} TYPE)
    if(NOT _type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    _korvo_is_test(${_t} _test)
    if(_test)
      list(APPEND _r ${_t})
    endif()
  endforeach()
  set(${out} ${_r} PARENT_SCOPE)
endfunction()

# Called once, after every directory has defined its targets.
function(korvo_apply_test_flags)
  if(NOT KORVO_TEST_OPT_FLAGS OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  _korvo_compiled_test_targets(_tests)
  set(_n 0)
  foreach(_t ${_tests})
    get_target_property(_libs ${_t} LINK_LIBRARIES)
    if(_libs MATCHES "benchmark::")
      continue()
    endif()
    # Target options come after the build type's flags on the command line,
    # so the last -O wins.
    target_compile_options(${_t} PRIVATE "$<$<CONFIG:RelWithDebInfo,Release>:${KORVO_TEST_OPT_FLAGS}>")
    math(EXPR _n "${_n} + 1")
  endforeach()
  message(STATUS "Test programs built with ${KORVO_TEST_OPT_FLAGS}: ${_n} targets")
endfunction()

# Qt Test defines the test's source and build folders as absolute paths on
# every compile of a target that links it (for QFINDTESTDATA, which no test
# here uses). Those paths differ between two clones, so the compiler cache
# missed every source of the application's test programs in a fresh clone.
# They are undefined again; QTest then takes the test's folders from the
# program itself.
function(korvo_drop_qt_test_paths)
  _korvo_compiled_test_targets(_tests)
  foreach(_t ${_tests})
    get_target_property(_dir ${_t} SOURCE_DIR)
    file(RELATIVE_PATH _rel "${CMAKE_SOURCE_DIR}" "${_dir}")
    if(_rel MATCHES "^app/")
      target_compile_options(${_t} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
    endif()
  endforeach()
endfunction()
