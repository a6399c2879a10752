# Installation and packaging: the programs, their manual pages, the user guide
# and the example programs with their transcripts. Included from the top
# CMakeLists.txt after every target is defined.
include(GNUInstallDirs)

install(TARGETS decmach RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/decmach.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET decmach-tools)
  install(TARGETS decmach-tools RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/man/decmach-tools.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/class/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/class)

# cpack -G DEB from the build tree packs the same files under /usr.
set(CPACK_PACKAGE_NAME decmach)
set(CPACK_PACKAGE_VENDOR "decmach developers")
set(CPACK_PACKAGE_CONTACT "decmach developers <decmach@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "emulator of a small decimal accumulator machine")
set(CPACK_PACKAGE_DESCRIPTION
    "decmach loads a program text into the 900-word memory of a decimal accumulator machine and runs it on the console. decmach-tools assembles, lists, traces and tests programs for it.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps reads the host's package database, which has no libraries
  # of another architecture: the dependencies of a cross build are given.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36), libstdc++6 (>= 12), libgcc-s1 (>= 3.0)")
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  endif()
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)

# Installs into a scratch prefix and runs the installed examples from there.
# A cross build runs the installed programs through its emulator.
if(DECMACH_TESTS)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" install_test_emulator)
  add_test(NAME InstallIntoPrefix
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   "-DEMULATOR=${install_test_emulator}"
                   -DSUFFIX=${CMAKE_EXECUTABLE_SUFFIX}
                   -DPREFIX=${PROJECT_BINARY_DIR}/install-test
                   -DWITH_TOOLS=$<TARGET_EXISTS:decmach-tools>
                   -P ${PROJECT_SOURCE_DIR}/cmake/install_test.cmake)
  set_tests_properties(InstallIntoPrefix PROPERTIES TIMEOUT 300)
endif()
