# Every C++ file of the project is as clang-format writes it (.clang-format at
# the root). Build folders and fetched sources are not ours and are skipped.
if(NOT DEFINED ROOT OR NOT DEFINED CLANG_FORMAT)
  message(FATAL_ERROR "ROOT and CLANG_FORMAT must be set")
endif()
set(_files "")
foreach(_top core app bridge tools tests bench)
  file(GLOB_RECURSE _found LIST_DIRECTORIES false
       ${ROOT}/${_top}/*.cpp ${ROOT}/${_top}/*.hpp ${ROOT}/${_top}/*.h)
  list(APPEND _files ${_found})
endforeach()
list(FILTER _files EXCLUDE REGEX "/(build|build-[^/]*|_deps|node_modules)/")
# The lint checks' own sample trees are test data, laid out line by line on purpose.
list(FILTER _files EXCLUDE REGEX "^${ROOT}/tests/lint/fixtures/")
list(LENGTH _files _count)
if(_count EQUAL 0)
  message(FATAL_ERROR "no C++ files found under ${ROOT}")
endif()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${_files}
                WORKING_DIRECTORY ${ROOT}
                RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  string(REGEX MATCHALL "[^\n]*: error: [^\n]*" _lines "${_err}")
  list(JOIN _lines "\n  " _shown)
  message(FATAL_ERROR "files not formatted (run clang-format -i on them):\n  ${_shown}")
endif()
