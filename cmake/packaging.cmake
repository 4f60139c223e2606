# The Debian package (scripts/package deb): the programs in /opt/nemadesk, the nemadesk
# command that starts it in the user's own installation folder, nemacli on PATH.
# Its dependencies are the runtime packages of the libraries the programs are linked
# with (found by dpkg-shlibdeps), and Qt's platform plugins, which are loaded at run time.
if(NOT UNIX OR APPLE OR CMAKE_CROSSCOMPILING OR NEMADESK_FUZZ)
  return()
endif()

set(_nd_programs nemadesk linkport picdec blobscan pulsemark beamgrid layermix chronist nemacli ruvari8-sim)
foreach(program ${_nd_programs})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION opt/nemadesk)
  endif()
endforeach()
install(PROGRAMS ${CMAKE_SOURCE_DIR}/packaging/linux/nemadesk DESTINATION usr/bin)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK /opt/nemadesk/nemacli ${CMAKE_BINARY_DIR}/packaging/nemacli SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/nemacli DESTINATION usr/bin)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/copyright DESTINATION usr/share/doc/nemadesk)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/lintian-overrides DESTINATION usr/share/lintian/overrides
        RENAME nemadesk)
# Debian wants a compressed changelog in every package's documentation.
set(_nd_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${_nd_changelog}
                   COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/linux/changelog > ${_nd_changelog}
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/linux/changelog VERBATIM)
add_custom_target(nemadesk_changelog ALL DEPENDS ${_nd_changelog})
add_dependencies(programs nemadesk_changelog)
install(FILES ${_nd_changelog} DESTINATION usr/share/doc/nemadesk)

# The example project, recorded by the simulator with this build's programs when the
# package is made (scripts/package builds nemadesk_example), read-only in the shared data;
# nemadesk copies it into a user's installation folder at start (store/example_project.h).
set(_nd_example_out ${CMAKE_BINARY_DIR}/packaging/example-data)
add_custom_target(nemadesk_example
                  COMMAND ${CMAKE_SOURCE_DIR}/packaging/example/make-example $<TARGET_FILE_DIR:nemacli>
                          ${_nd_example_out}
                  DEPENDS ruvari8-sim nemacli picdec blobscan beamgrid VERBATIM)
install(DIRECTORY ${_nd_example_out}/example DESTINATION usr/share/nemadesk OPTIONAL)
# The user's guide, as HTML pages made from docs/guide when the package is made
# (scripts/package builds nemadesk_guide), with its pictures: /usr/share/doc/nemadesk/index.html.
set(_nd_guide_out ${CMAKE_BINARY_DIR}/packaging/guide)
add_custom_target(nemadesk_guide
                  COMMAND ${CMAKE_SOURCE_DIR}/packaging/guide/make-guide ${CMAKE_SOURCE_DIR}/docs/guide
                          ${_nd_guide_out}
                  VERBATIM)
install(DIRECTORY ${_nd_guide_out}/ DESTINATION usr/share/doc/nemadesk OPTIONAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nemadesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "nemadesk developers <nemadesk@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "motility instrument for small worms: recording, tracking, reports")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "nemadesk drives a carousel of eight plates under a camera, records one frame\n"
       "per second per plate, detects and tracks the worms while recording, and turns\n"
       "the tracks into motility reports. nemacli does the same without a screen.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_DEBIAN_FILE_NAME nemadesk_${PROJECT_VERSION}_amd64.deb)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_SOURCE_DIR}/dist)
# The package holds the programs only: building it does not build the tests first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
