# The installation (cmake --install, into the GNU folders of a prefix):
#
#   <libdir>/korvo-wallet/wallet_app            the program
#   <libdir>/korvo-wallet/lib/libkorvo_ffi.so   the wallet core it loads
#   <libdir>/korvo-wallet/bin/mura              the built-in node it starts
#   <libdir>/korvo-wallet/bin/tor-bundle/       Debian's Tor with its licence texts
#   <bindir>/korvo-wallet                       a link to the program
#   <datadir>/applications, icons/hicolor, metainfo   the desktop entry, icons, metainfo
#   <docdir>/licenses                           every licence text the About page names and of
#                                               all compiled in (the word lists' notices too)
#
# The program finds its library and its node beside itself (the link is
# resolved), and carries its faces and texts built in, so an installation
# needs nothing of the build or source tree. `cmake --install --strip` leaves
# no debug information in the program, the library or the node.
include(GNUInstallDirs)

set(KORVO_APP_ID org.murarazo.Korvo)
set(KORVO_INSTALL_APPDIR ${CMAKE_INSTALL_LIBDIR}/korvo-wallet)
set(_desktop ${CMAKE_SOURCE_DIR}/app/assets/desktop)

install(TARGETS wallet_app RUNTIME DESTINATION ${KORVO_INSTALL_APPDIR})
install(TARGETS korvo_ffi LIBRARY DESTINATION ${KORVO_INSTALL_APPDIR}/lib)
if(TARGET mura-node)
  install(TARGETS mura-node RUNTIME DESTINATION ${KORVO_INSTALL_APPDIR}/bin)
endif()
if(TARGET tor-bundle)
  # The copy of the build (Debian's program, already stripped) and the texts beside it.
  install(PROGRAMS ${CMAKE_BINARY_DIR}/app/bin/tor-bundle/tor DESTINATION ${KORVO_INSTALL_APPDIR}/bin/tor-bundle)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/app/bin/tor-bundle/ DESTINATION ${KORVO_INSTALL_APPDIR}/bin/tor-bundle
          FILES_MATCHING PATTERN "*.txt" PATTERN "copyright")
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/app/assets/licenses/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/licenses
        FILES_MATCHING PATTERN "*.txt")
# The copyright notices of the password word lists compiled into the program,
# as the build made them from the word-list packages (absent when it left
# every list out).
install(FILES ${CMAKE_BINARY_DIR}/app/src/desk/transfer/passwords/NOTICE.txt DESTINATION
        ${CMAKE_INSTALL_DOCDIR}/licenses RENAME password-word-lists.txt OPTIONAL)

# The command on the PATH: a relative link, so the prefix can move. The prefix
# is the one of the install (cmake --install --prefix), not of the configure.
file(RELATIVE_PATH _to_program /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${KORVO_INSTALL_APPDIR}/wallet_app)
install(CODE "
  set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${_bin}\")
  file(REMOVE \"\${_bin}/korvo-wallet\")
  file(CREATE_LINK \"${_to_program}\" \"\${_bin}/korvo-wallet\" SYMBOLIC)
  message(STATUS \"Installing: \${_bin}/korvo-wallet -> ${_to_program}\")")

# The desktop entry, the icon at the hicolor theme's sizes and as a drawing,
# and the AppStream metainfo with the release of this version.
install(FILES ${_desktop}/${KORVO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_desktop}/${KORVO_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
set(KORVO_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(_icons ${CMAKE_BINARY_DIR}/app/icons)
set(_icon_files)
foreach(_size ${KORVO_ICON_SIZES})
  list(APPEND _icon_files ${_icons}/${_size}x${_size}/apps/${KORVO_APP_ID}.png)
endforeach()
add_executable(render_icon ${_desktop}/render_icon.cpp)
target_compile_options(render_icon PRIVATE ${KORVO_WARNINGS})
target_link_libraries(render_icon PRIVATE Qt6::Gui Qt6::Svg)
add_custom_command(OUTPUT ${_icon_files}
  COMMAND render_icon ${_desktop}/${KORVO_APP_ID}.svg ${_icons} ${KORVO_ICON_SIZES}
  DEPENDS render_icon ${_desktop}/${KORVO_APP_ID}.svg
  COMMENT "Drawing the application's icon at its sizes"
  VERBATIM)
add_custom_target(app-icons ALL DEPENDS ${_icon_files})
# Built with the program, so what builds the program builds all that installs.
add_dependencies(wallet_app app-icons)
install(DIRECTORY ${_icons}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

get_directory_property(_version DIRECTORY ${CMAKE_SOURCE_DIR}/app/src/desk/shell DEFINITION KORVO_APP_VERSION)
if(NOT _version MATCHES "^([0-9][0-9])\\.([0-9][0-9])\\.([0-9][0-9])$")
  message(FATAL_ERROR "The application's version '${_version}' is not YY.MM.DD: the metainfo's release date is made from it")
endif()
set(KORVO_APP_VERSION ${_version})
set(KORVO_RELEASE_DATE "20${CMAKE_MATCH_1}-${CMAKE_MATCH_2}-${CMAKE_MATCH_3}")
configure_file(${_desktop}/${KORVO_APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/app/${KORVO_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/app/${KORVO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
