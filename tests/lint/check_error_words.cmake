# A failure's English text is for the logs and the support report only: a
# view tells a failure with `DeskError::text(catalogue)`. The English is read
# through `logText()`, and every line of the application that reads it must
# log it, hand it on to another error (which a view again only tells in the
# catalogue's words), build the support report, or say why it shows nothing
# with a closing comment "// not shown" and why. The definitions of the error and of the
# catalogue-made line are exempt.
include(${CMAKE_CURRENT_LIST_DIR}/read_lines.cmake)
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
file(GLOB_RECURSE _files LIST_DIRECTORIES false ${ROOT}/app/src/*.cpp ${ROOT}/app/src/*.hpp ${ROOT}/app/src/*.h)

# A line that logs, or a call that turns the English into another error's.
set(_logs "(log(Warn|Info|Error|Debug)|qWarning|qInfo|qDebug|qCritical|[^A-Za-z0-9_]warn)[ \t]*\\(")
set(_handed "(DeskError::of|deskFailure|setLogText|DeskNodeError|(fixed|failWith|failed|fail)<[^>]*>)[ \t]*[({]")
# The error's own definition and the support report read it by design.
set(_exempt "^app/src/desk/(api/desk_(records|models)\\.(hpp|cpp)|settings/report_problem\\.(hpp|cpp))")

set(_bad "")
foreach(f ${_files})
  file(RELATIVE_PATH _rel ${ROOT} ${f})
  if(_rel MATCHES "/tests/" OR _rel MATCHES "${_exempt}")
    continue()
  endif()
  file(STRINGS ${f} _any REGEX "logText")
  if(NOT _any)
    continue()
  endif()
  korvo_lint_read_lines(${f} _lines)
  set(_n 0)
  set(_statement "")
  foreach(line IN LISTS _lines)
    math(EXPR _n "${_n} + 1")
    # The statement so far: the lines since the last one that ended one.
    string(APPEND _statement " ${line}")
    set(_code "${line}")
    string(REGEX REPLACE "[ \t]*//.*$" "" _code "${_code}")
    set(_was "${_statement}")
    if(_code MATCHES "[`{}][ \t]*$")
      set(_statement "")
    endif()
    if(NOT line MATCHES "(^|[^A-Za-z0-9_])logText[ \t]*\\(" OR line MATCHES "^[ \t]*//")
      continue()
    endif()
    # A log or error call in the statement the line belongs to (a call broken over lines).
    if(_was MATCHES "${_logs}" OR _was MATCHES "${_handed}" OR line MATCHES "// not shown")
      continue()
    endif()
    string(STRIP "${line}" _shown_line)
    string(REPLACE "`" "\;" _shown_line "${_shown_line}")
    list(APPEND _bad "${_rel}:${_n}: ${_shown_line}")
  endforeach()
endforeach()
if(_bad)
  list(JOIN _bad "\n  " _shown)
  message(FATAL_ERROR "a failure's English text where a view may show it (tell it with DeskError::text(catalogue); "
                      "logText() is for logs and the support report):\n  ${_shown}")
endif()
