# The server and the tools as an operator installs them. `cmake --install` puts orvane-server,
# orvane-files and orvane-sim in bin/, the systemd unit in lib/systemd/system/, and the example
# control and keys files, the service's settings template and the server's README under
# share/. `cpack -G DEB` (run in the build folder) makes the Debian package orvane-server of the
# same files (component "server", installed under /usr), with maintainer scripts that add the
# service's user, write /etc/orvane-server and /etc/default/orvane-server on first install and
# start the service. The services libraries and headers for a game stay out of the package.
include(GNUInstallDirs)

set(ORVANE_UNIT_BINDIR "/usr/bin" CACHE STRING "where the systemd unit finds orvane-server")
set(ORVANE_SHARE_DIR "/usr/share/orvane-server")
set(ORVANE_DOC_DIR "/usr/share/doc/orvane-server")

foreach(tool orvane-server orvane-files orvane-sim)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION bin COMPONENT server)
  endif()
endforeach()

set(packaging ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/orvane-server.service.in ${packaging}/orvane-server.service @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/orvane-server.default ${packaging}/orvane-server.default @ONLY)
foreach(script postinst prerm postrm)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/${script} ${packaging}/debian/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

install(FILES ${packaging}/orvane-server.service DESTINATION lib/systemd/system COMPONENT server)
install(FILES ${packaging}/orvane-server.default DESTINATION share/orvane-server COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/examples/server-files/control.json ${CMAKE_SOURCE_DIR}/examples/server-files/keys.json
        DESTINATION share/orvane-server/server-files COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/server/README.md DESTINATION share/doc/orvane-server RENAME server-README.md
        COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane-server)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "Orvane services team <services@orvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Orvane analytics server and file tools")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging}/debian/postinst ${packaging}/debian/prerm ${packaging}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
