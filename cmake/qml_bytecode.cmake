# QML modules compiled to byte code only.
#
# qmlcachegen can also translate bindings and functions into C++, but its C++
# differs from one run to the next (declarations ordered by where things lie
# in memory), so the compiler cache never meets the same source twice: every
# build of a fresh clone compiled the ~370 generated files again, the largest
# part of such a build after the libraries. Byte code is the same on every
# run, compiles in a moment, and the QML engine runs it (and compiles its hot
# functions itself) as it runs the rest.
function(korvo_qml_modules_byte_code_only)
  _korvo_collect_targets(${CMAKE_SOURCE_DIR} _all)
  foreach(_t ${_all})
    get_target_property(_uri ${_t} QT_QML_MODULE_URI)
    if(_uri)
      set_property(TARGET ${_t} APPEND PROPERTY QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
    endif()
  endforeach()
endfunction()
