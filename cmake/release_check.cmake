# Unpacks each release archive in OUT (and each .deb, with dpkg-deb -x, not
# installed) into OUT/check/ and runs its decmach on two examples, under
# qemu-user for ARM and Wine for Windows: the output must be the example's
# expected bytes and the status 0; decmach-tools then passes the examples.
#   cmake -DOUT=... -DVERSION=... -P release_check.cmake
cmake_minimum_required(VERSION 3.25)

find_program(qemu NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
find_program(wine NAMES wine64 PATHS /usr/lib/wine REQUIRED)
set(ENV{WINEDEBUG} -all)

# Runs PROGRAM (with RUNNER before it) on the examples of EXAMPLES.
function(check what examples runner program tools)
  foreach(example hi sum)
    set(dir ${examples}/${example})
    set(input /dev/null)
    if(EXISTS ${dir}/input)
      set(input ${dir}/input)
    endif()
    execute_process(COMMAND ${runner} ${program} program.txt WORKING_DIRECTORY ${dir} INPUT_FILE ${input}
                    OUTPUT_VARIABLE out RESULT_VARIABLE status)
    file(READ ${dir}/expected expected)
    if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
      message(FATAL_ERROR "${what}: ${example}: status ${status}\n--- output:\n${out}--- expected:\n${expected}")
    endif()
  endforeach()
  execute_process(COMMAND ${runner} ${tools} test ${examples} OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what}: decmach-tools test on its examples: status ${status}\n${out}")
  endif()
  message(STATUS "${what}: ok")
endfunction()

set(check ${OUT}/check)
file(REMOVE_RECURSE ${check})
file(MAKE_DIRECTORY ${check})

foreach(pair "linux-x86_64;" "linux-arm64;${qemu};-L;/usr/aarch64-linux-gnu")
  list(POP_FRONT pair system)
  set(name decmach-${VERSION}-${system})
  file(ARCHIVE_EXTRACT INPUT ${OUT}/${name}.tar.gz DESTINATION ${check})
  set(top ${check}/${name})
  check(${name}.tar.gz ${top}/share/doc/decmach/examples "${pair}" ${top}/bin/decmach ${top}/bin/decmach-tools)
endforeach()

foreach(pair "amd64;" "arm64;${qemu};-L;/usr/aarch64-linux-gnu")
  list(POP_FRONT pair arch)
  file(GLOB deb ${OUT}/decmach_${VERSION}_${arch}.deb)
  if(NOT deb)
    message(FATAL_ERROR "no decmach_${VERSION}_${arch}.deb in ${OUT}")
  endif()
  set(top ${check}/deb-${arch})
  execute_process(COMMAND dpkg-deb -x ${deb} ${top} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb -x ${deb} failed")
  endif()
  check(decmach_${VERSION}_${arch}.deb ${top}/usr/share/doc/decmach/examples "${pair}" ${top}/usr/bin/decmach
        ${top}/usr/bin/decmach-tools)
endforeach()

set(name decmach-${VERSION}-windows-x86_64)
file(ARCHIVE_EXTRACT INPUT ${OUT}/${name}.zip DESTINATION ${check})
set(top ${check}/${name})
foreach(file decmach.exe decmach-tools.exe guide.md manual/decmach.txt manual/decmach-tools.txt)
  if(NOT EXISTS ${top}/${file})
    message(FATAL_ERROR "${name}.zip has no ${file}")
  endif()
endforeach()
check(${name}.zip ${top}/examples ${wine} ${top}/decmach.exe ${top}/decmach-tools.exe)

# The sums are those of the archives.
file(STRINGS ${OUT}/SHA256SUMS lines)
foreach(line ${lines})
  string(REGEX MATCH "^([0-9a-f]+)  (.+)$" matched "${line}")
  file(SHA256 ${OUT}/${CMAKE_MATCH_2} hash)
  if(NOT hash STREQUAL CMAKE_MATCH_1)
    message(FATAL_ERROR "SHA256SUMS: ${CMAKE_MATCH_2} does not match")
  endif()
endforeach()
message(STATUS "SHA256SUMS: every sum matches")
