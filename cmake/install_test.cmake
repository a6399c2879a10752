# Installs the build tree BUILD_DIR into PREFIX and runs every installed
# example with the installed decmach, from inside the example's folder, so
# that nothing of the source or build tree is used. WITH_TOOLS is 1 when
# decmach-tools is part of the build; EMULATOR, when set, runs them (its
# arguments separated by '|'); SUFFIX is the programs' (.exe on Windows).
#   cmake -DBUILD_DIR=... -DPREFIX=... -DWITH_TOOLS=0|1 [-DEMULATOR=...] -P install_test.cmake
string(REPLACE "|" ";" run_with "${EMULATOR}")
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                OUTPUT_QUIET RESULT_VARIABLE installed)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()

set(expected_files bin/decmach${SUFFIX} share/man/man1/decmach.1 share/doc/decmach/guide.md)
if(WITH_TOOLS)
  list(APPEND expected_files bin/decmach-tools${SUFFIX} share/man/man1/decmach-tools.1)
endif()
foreach(f ${expected_files})
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

set(examples ${PREFIX}/share/doc/decmach/examples)
file(GLOB programs ${examples}/*/program.txt)
if(NOT programs)
  message(FATAL_ERROR "no examples installed in ${examples}")
endif()
foreach(program ${programs})
  get_filename_component(dir ${program} DIRECTORY)
  get_filename_component(name ${dir} NAME)
  set(input /dev/null)
  if(EXISTS ${dir}/input)
    set(input ${dir}/input)
  endif()
  set(status 0)
  if(EXISTS ${dir}/status)
    file(STRINGS ${dir}/status status LIMIT_COUNT 1)
  endif()
  execute_process(COMMAND ${run_with} ${PREFIX}/bin/decmach${SUFFIX} program.txt
                  WORKING_DIRECTORY ${dir} INPUT_FILE ${input}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  file(READ ${dir}/expected expected)
  if(NOT out STREQUAL expected OR NOT result EQUAL status OR NOT err STREQUAL "")
    message(FATAL_ERROR "installed example ${name}: status ${result} (expected ${status})\n"
                        "--- output:\n${out}--- expected:\n${expected}--- errors:\n${err}")
  endif()
  message(STATUS "installed example ${name}: ok")
endforeach()

if(WITH_TOOLS)
  # The installed test runner passes the installed examples.
  execute_process(COMMAND ${run_with} ${PREFIX}/bin/decmach-tools${SUFFIX} test ${examples}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "decmach-tools test on the installed examples: status ${result}\n${out}${err}")
  endif()
endif()
