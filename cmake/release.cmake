# The release archives, made from one source tree into OUT (build-release/):
#   decmach-VERSION-linux-x86_64.tar.gz, decmach-VERSION-linux-arm64.tar.gz,
#   decmach-VERSION-windows-x86_64.zip, the .deb for amd64 and arm64, and
#   SHA256SUMS.
# Each system is built (Release, no tests) in OUT/<system>/ with its
# toolchain and installed into a folder of the archive's name. The Linux
# archives hold the installed tree (bin/, share/man/man1/, share/doc/decmach/
# with the guide, the examples and the class); the Windows one holds both
# programs, the manual pages as text, the guide, the examples and the class.
# The single-file playground (build-web/site/decmach-playground.html) goes in
# with the guide when it has been built.
#   cmake -DSOURCE_DIR=... -DOUT=... -DVERSION=... [-DTREES=...] -P release.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" TREES "${TREES}")

set(playground ${SOURCE_DIR}/build-web/site/decmach-playground.html)
if(EXISTS ${playground})
  message(STATUS "release: the playground page goes in (${playground})")
else()
  message(STATUS "release: no playground page at ${playground} (the web build makes it): left out")
  set(playground "")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "release: failed: ${command}")
  endif()
endfunction()

# Builds SYSTEM with TOOLCHAIN (empty: this machine's) into OUT/SYSTEM, or,
# when TREES names a build tree for it ("linux-arm64=build-linux-arm64;..."),
# takes that tree's programs (CI packs the trees that its tests ran on).
function(build_system system toolchain)
  foreach(entry ${TREES})
    if(entry MATCHES "^${system}=(.+)$")
      set(given ${CMAKE_MATCH_1})
      if(NOT IS_ABSOLUTE ${given})
        set(given ${SOURCE_DIR}/${given})
      endif()
      run(${CMAKE_COMMAND} --build ${given} --target decmach decmach-tools)
      set(tree_${system} ${given} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(tree_${system} ${OUT}/${system} PARENT_SCOPE)
  set(tree ${OUT}/${system})
  set(options -DCMAKE_BUILD_TYPE=Release -DDECMACH_TESTS=OFF -DDECMACH_BENCH=OFF -DDECMACH_WERROR=ON)
  if(toolchain)
    list(APPEND options -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/toolchains/${toolchain})
  else()
    list(APPEND options -DCMAKE_CXX_COMPILER=g++)
  endif()
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${tree} -G Ninja ${options})
  run(${CMAKE_COMMAND} --build ${tree} --target decmach decmach-tools)
endfunction()

set(artifacts "")

# Linux: the installed tree, and the Debian package of the same files.
foreach(pair "linux-x86_64;" "linux-arm64;aarch64-linux-gnu.cmake")
  list(GET pair 0 system)
  list(GET pair 1 toolchain)
  build_system(${system} "${toolchain}")
  set(name decmach-${VERSION}-${system})
  file(REMOVE_RECURSE ${OUT}/stage/${name})
  run(${CMAKE_COMMAND} --install ${tree_${system}} --prefix ${OUT}/stage/${name} --strip)
  if(playground)
    file(COPY ${playground} DESTINATION ${OUT}/stage/${name}/share/doc/decmach)
  endif()
  run(${CMAKE_COMMAND} -E chdir ${OUT}/stage ${CMAKE_COMMAND} -E tar czf ${OUT}/${name}.tar.gz ${name})
  list(APPEND artifacts ${name}.tar.gz)
  file(REMOVE_RECURSE ${OUT}/package-${system})
  run(cpack --config ${tree_${system}}/CPackConfig.cmake -G DEB -B ${OUT}/package-${system})
  file(GLOB debs ${OUT}/package-${system}/*.deb)
  foreach(deb ${debs})
    get_filename_component(leaf ${deb} NAME)
    file(COPY ${deb} DESTINATION ${OUT})
    list(APPEND artifacts ${leaf})
  endforeach()
endforeach()

# Windows: the two programs at the top of the folder, unpacked and run.
build_system(windows-x86_64 x86_64-w64-mingw32.cmake)
set(name decmach-${VERSION}-windows-x86_64)
set(folder ${OUT}/stage/${name})
file(REMOVE_RECURSE ${folder})
file(MAKE_DIRECTORY ${folder}/manual)
set(installed ${OUT}/stage/windows-installed)
file(REMOVE_RECURSE ${installed})
run(${CMAKE_COMMAND} --install ${tree_windows-x86_64} --prefix ${installed} --strip)
file(COPY ${installed}/bin/decmach.exe ${installed}/bin/decmach-tools.exe ${SOURCE_DIR}/docs/guide.md
     DESTINATION ${folder})
file(COPY ${SOURCE_DIR}/examples ${SOURCE_DIR}/docs/class DESTINATION ${folder})
foreach(page decmach decmach-tools)
  # The manual pages as plain text (no overstriking), with Windows line ends
  # for Notepad.
  execute_process(COMMAND groff -man -Tascii -P-cbou ${SOURCE_DIR}/man/${page}.1
                  OUTPUT_VARIABLE text RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR text STREQUAL "")
    message(FATAL_ERROR "release: groff could not format man/${page}.1")
  endif()
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${folder}/manual/${page}.txt "${text}")
endforeach()
if(playground)
  file(COPY ${playground} DESTINATION ${folder})
endif()
file(REMOVE ${OUT}/${name}.zip)
run(${CMAKE_COMMAND} -E chdir ${OUT}/stage ${CMAKE_COMMAND} -E tar cf ${OUT}/${name}.zip --format=zip ${name})
list(APPEND artifacts ${name}.zip)

set(sums "")
foreach(artifact ${artifacts})
  file(SHA256 ${OUT}/${artifact} hash)
  string(APPEND sums "${hash}  ${artifact}\n")
endforeach()
file(WRITE ${OUT}/SHA256SUMS "${sums}")
message(STATUS "release: in ${OUT}:\n${sums}")
