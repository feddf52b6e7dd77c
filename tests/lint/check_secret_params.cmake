# Passwords, PINs and recovery phrases cross the public interfaces as
# crypto::Secret only: no public header (core/*/include, bridge, and the
# application's port, app/src/desk/api) may take a std::string or
# std::string_view parameter named password, pin or phrase
# (or their new_, old_, current_ and file_ forms). Members such as a proxy's
# credentials are not parameters and are left alone: a parameter ends at a
# comma or a closing parenthesis (after an optional default value), a member
# at a semicolon or a brace.
include(${CMAKE_CURRENT_LIST_DIR}/read_lines.cmake)
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
file(GLOB_RECURSE _files LIST_DIRECTORIES false
     ${ROOT}/core/*.hpp ${ROOT}/core/*.h ${ROOT}/bridge/*.hpp ${ROOT}/bridge/*.h ${ROOT}/app/src/desk/api/*.hpp)

set(_sp "[ \t]*")
set(_name "(new_|old_|current_|file_)?(password|pin|phrase)")
# Semicolons are stood in for by a backquote (see below).
set(_default "(=[^`,)]*)?")
# const before or after the type, then &, && or nothing, the name, an
# optional default, and the end of a parameter. The type must not be the
# tail of a longer name.
set(_regex
    "(^|[^A-Za-z0-9_:])(const${_sp})?std::string(_view)?${_sp}(const${_sp})?&?&?${_sp}${_name}${_sp}${_default}[,)]")

set(_bad "")
foreach(f ${_files})
  file(RELATIVE_PATH _rel ${ROOT} ${f})
  if(NOT _rel MATCHES "^(core/[^/]+/include|bridge|app/src/desk/api)/")
    continue()
  endif()
  korvo_lint_read_lines(${f} _lines)
  set(_n 0)
  foreach(line IN LISTS _lines)
    math(EXPR _n "${_n} + 1")
    if(line MATCHES "^[ \t]*//")
      continue()
    endif()
    if(line MATCHES "${_regex}")
      string(STRIP "${line}" _shown_line)
      string(REPLACE "`" "\;" _shown_line "${_shown_line}")
      list(APPEND _bad "${_rel}:${_n}: ${_shown_line}")
    endif()
  endforeach()
endforeach()
if(_bad)
  list(JOIN _bad "\n  " _shown)
  message(FATAL_ERROR "a password, PIN or phrase taken as a string (take const crypto::Secret&, or a "
                      "crypto::Secret by value in a coroutine):\n  ${_shown}")
endif()
