# A test helper of another component is reached through that component's
# test-support target and included by its name: no quoted include that
# starts with ../ may leave the including file's component. The component of
# a file is its first two folders, three under app/: core/<component>,
# app/src/<part> (app/tests/<dir>, app/qml/<dir>), tools/<tool>,
# tests/<dir>; a file above that depth belongs to its own folder. The
# include is resolved from the including file's folder and must land inside
# the same component; a sibling folder's file there (the component's own
# src/, its parts' shared tests/) is left alone.
#
# Every quoted include of app/ also keeps to the application's floors
# (app/src/floors.txt, drawn in docs/architecture.md): no include goes up a
# floor or past the floors its floor may use unless the table's allow list
# names it, no allow entry is left that no include needs, and every file of
# app/src, app/qml and app/tests stands on a floor.
include(${CMAKE_CURRENT_LIST_DIR}/read_lines.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/floors.cmake)
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
set(_files "")
foreach(_top core app tools tests)
  file(GLOB_RECURSE _found LIST_DIRECTORIES false ${ROOT}/${_top}/*.cpp ${ROOT}/${_top}/*.cc
       ${ROOT}/${_top}/*.hpp ${ROOT}/${_top}/*.h)
  list(APPEND _files ${_found})
endforeach()
list(FILTER _files EXCLUDE REGEX "/(build|build-[^/]*|_deps|node_modules)/")
# The lint checks' own sample trees are test data.
list(FILTER _files EXCLUDE REGEX "^${ROOT}/tests/lint/fixtures/")

set(_include "^[ \t]*#[ \t]*include[ \t]*\"(\\.\\./[^\"]*)\"")
set(_bad "")
foreach(f ${_files})
  file(STRINGS ${f} _hits REGEX "${_include}")
  if(NOT _hits)
    continue()
  endif()
  file(RELATIVE_PATH _rel ${ROOT} ${f})
  get_filename_component(_dir ${f} DIRECTORY)
  # The including file's component.
  string(REPLACE "/" ";" _parts "${_rel}")
  list(LENGTH _parts _n)
  math(EXPR _folders "${_n} - 1")
  list(GET _parts 0 _top)
  if(_top STREQUAL "app")
    set(_depth 3)
  else()
    set(_depth 2)
  endif()
  if(_folders LESS _depth)
    set(_depth ${_folders})
  endif()
  list(SUBLIST _parts 0 ${_depth} _component)
  list(JOIN _component "/" _component)
  korvo_lint_read_lines(${f} _lines)
  set(_line_no 0)
  foreach(line IN LISTS _lines)
    math(EXPR _line_no "${_line_no} + 1")
    if(NOT line MATCHES "${_include}")
      continue()
    endif()
    get_filename_component(_target "${CMAKE_MATCH_1}" ABSOLUTE BASE_DIR ${_dir})
    file(RELATIVE_PATH _target_rel ${ROOT} ${_target})
    string(FIND "${_target_rel}" "${_component}/" _at)
    if(NOT _at EQUAL 0)
      string(STRIP "${line}" _shown_line)
      string(REPLACE "`" "\;" _shown_line "${_shown_line}")
      list(APPEND _bad "${_rel}:${_line_no}: ${_shown_line} (leaves ${_component})")
    endif()
  endforeach()
endforeach()
set(_problems "")
if(_bad)
  list(JOIN _bad "\n  " _shown)
  string(APPEND _problems "an include reaches into another component (link its test-support target and include the "
                          "header by name, or use its public headers):\n  ${_shown}\n")
endif()
if(EXISTS ${ROOT}/app/src/floors.txt)
  korvo_floor_includes(${ROOT} ${ROOT}/app/src/floors.txt "${_files}" _against _allowed _stale _unplaced)
  if(_against)
    list(JOIN _against "\n  " _shown)
    string(APPEND _problems "an include goes against the application's floors (docs/architecture.md; "
                            "app/src/floors.txt):\n  ${_shown}\n")
  endif()
  if(_stale)
    list(JOIN _stale "\n  " _shown)
    string(APPEND _problems "app/src/floors.txt allows includes that no file makes any more (remove the entries):\n  "
                            "${_shown}\n")
  endif()
  if(_unplaced)
    list(JOIN _unplaced "\n  " _shown)
    string(APPEND _problems "files on no floor of app/src/floors.txt (give their folder a floor):\n  ${_shown}\n")
  endif()
endif()
if(_problems)
  message(FATAL_ERROR "${_problems}")
endif()
