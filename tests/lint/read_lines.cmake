# korvo_lint_read_lines(FILE OUT): the file's lines as a CMake list, one item
# a line. What would split or join list items is stood in for: ";" reads as
# "`", "[" and "]" as "<" and ">", and a backslash as "/".
function(korvo_lint_read_lines file out)
  file(READ ${file} _text)
  string(REPLACE ";" "`" _text "${_text}")
  string(REPLACE "[" "<" _text "${_text}")
  string(REPLACE "]" ">" _text "${_text}")
  string(REPLACE "\\" "/" _text "${_text}")
  string(REPLACE "\n" ";" _lines "${_text}")
  set(${out} "${_lines}" PARENT_SCOPE)
endfunction()
