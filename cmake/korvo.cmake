# Helpers shared by every core component.
#
# korvo_component(NAME korvo-crypto DEPS ... PRIVATE_DEPS ...)
#   builds core/<NAME>/src/*.cpp into a static library with include/ public,
#   and core/<NAME>/tests/*.cpp (if any) into one GoogleTest binary, and in
#   the fuzz tree core/<NAME>/fuzz/*_fuzz.cpp into fuzz targets.
function(korvo_component)
  cmake_parse_arguments(K "" "NAME" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${K_NAME} STATIC ${_srcs})
  target_include_directories(${K_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_options(${K_NAME} PRIVATE ${KORVO_WARNINGS})
  target_link_libraries(${K_NAME} PUBLIC ${K_DEPS} PRIVATE ${K_PRIVATE_DEPS})
  # fuzz/<name>_fuzz.cpp, in the fuzz tree only (cmake/fuzz.cmake).
  korvo_fuzz_targets(LIBRARY ${K_NAME} DEPS ${K_PRIVATE_DEPS})
  if(KORVO_BUILD_TESTS)
    file(GLOB_RECURSE _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(_tests)
      set(_t ${K_NAME}-tests)
      add_executable(${_t} ${_tests})
      target_include_directories(${_t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      target_compile_options(${_t} PRIVATE ${KORVO_WARNINGS})
      target_compile_definitions(${_t} PRIVATE KORVO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      target_link_libraries(${_t} PRIVATE ${K_NAME} ${K_PRIVATE_DEPS} ${K_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      gtest_discover_tests(${_t} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${K_NAME})
    endif()
  endif()
endfunction()
