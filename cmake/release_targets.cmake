# The release preset's build: the `release` target makes the archives
# (cmake/release.cmake), and the test unpacks and runs each of them
# (cmake/release_check.cmake). Nothing else is built in this tree.
set(DECMACH_RELEASE_TREES "" CACHE STRING
  "Build trees to pack instead of building again, as SYSTEM=TREE;... (linux-x86_64, linux-arm64, windows-x86_64)")
string(REPLACE ";" "," trees "${DECMACH_RELEASE_TREES}")
add_custom_target(release ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUT=${PROJECT_BINARY_DIR}
          -DVERSION=${PROJECT_VERSION} "-DTREES=${trees}" -P ${PROJECT_SOURCE_DIR}/cmake/release.cmake
  USES_TERMINAL VERBATIM
  COMMENT "Making the release archives in ${PROJECT_BINARY_DIR}")
enable_testing()
add_test(NAME Release.ArchivesUnpackAndRun
  COMMAND ${CMAKE_COMMAND} -DOUT=${PROJECT_BINARY_DIR} -DVERSION=${PROJECT_VERSION}
          -P ${PROJECT_SOURCE_DIR}/cmake/release_check.cmake)
set_tests_properties(Release.ArchivesUnpackAndRun PROPERTIES TIMEOUT 600)
