# The layers of the core, each a static library that links only the layers
# below it:
#   streams <- machine <- loader <- session
# decmach_core_libraries(PREFIX [OPTIONS flags...]) defines them as
# PREFIXstreams, PREFIXmachine, PREFIXloader and PREFIXsession; the ordinary build calls it
# with "decmach_", the fuzz build once more with its own prefix and its
# instrumentation flags.
function(decmach_core_libraries prefix)
  cmake_parse_arguments(PARSE_ARGV 1 core "" "" "OPTIONS")
  set(root ${PROJECT_SOURCE_DIR})

  add_library(${prefix}streams STATIC
    ${root}/streams/char_source.cpp
    ${root}/streams/fd_streams.cpp
    ${root}/streams/output_buffer.cpp
    ${root}/streams/text_readers.cpp
    ${root}/streams/whole_file.cpp
  )
  target_include_directories(${prefix}streams PUBLIC ${root})
  if(WIN32)
    # The POSIX names the sources use, over the C runtime (streams/windows/),
    # before every source; every descriptor the runtime opens is binary.
    target_sources(${prefix}streams PRIVATE ${root}/streams/windows/posix_names.cpp)
    target_include_directories(${prefix}streams PUBLIC ${root}/streams/windows/include)
    target_compile_options(${prefix}streams PUBLIC -include ${root}/streams/windows/posix_names.h)
    find_file(DECMACH_BINMODE_OBJECT binmode.o PATHS ${CMAKE_FIND_ROOT_PATH} PATH_SUFFIXES lib
              NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    target_link_libraries(${prefix}streams PUBLIC ${DECMACH_BINMODE_OBJECT})
  endif()

  # The compiled engine (machine/jit/) where it runs: x86-64 Linux
  # (DECMACH_COMPILED_ENGINE, see the top CMakeLists.txt); elsewhere its entry
  # runs the interpreter.
  if(DECMACH_COMPILED_ENGINE)
    set(engine_sources
      ${root}/machine/jit/code_listing.cpp
      ${root}/machine/jit/code_memory.cpp
      ${root}/machine/jit/interpreted_steps.cpp
      ${root}/machine/jit/run_compiled.cpp
      ${root}/machine/jit/translator.cpp
      ${root}/machine/jit/x86_emitter.cpp)
  else()
    set(engine_sources ${root}/machine/jit/interpreted_only.cpp ${root}/machine/jit/interpreted_steps.cpp)
  endif()
  add_library(${prefix}machine STATIC
    ${root}/machine/character_io.cpp
    ${root}/machine/decode.cpp
    ${root}/machine/faults.cpp
    ${engine_sources}
    ${root}/machine/number_io.cpp
    ${root}/machine/run_program.cpp
    ${root}/machine/string_io.cpp
  )
  target_link_libraries(${prefix}machine PUBLIC ${prefix}streams)

  add_library(${prefix}loader STATIC ${root}/loader/load_program.cpp ${root}/loader/source_hint.cpp)
  target_link_libraries(${prefix}loader PUBLIC ${prefix}machine)

  add_library(${prefix}session STATIC
    ${root}/session/input_queue.cpp
    ${root}/session/input_wait.cpp
    ${root}/session/session.cpp
  )
  target_link_libraries(${prefix}session PUBLIC ${prefix}loader)

  foreach(layer streams machine loader session)
    target_link_libraries(${prefix}${layer} PRIVATE decmach_warnings)
    target_compile_options(${prefix}${layer} PUBLIC ${core_OPTIONS})
  endforeach()
  target_link_libraries(${prefix}streams PUBLIC decmach_sanitizers)

  # The files that compile the interpreter's loop (cmake/loop_flags.cmake).
  decmach_loop_sources(${prefix}machine ${root}/machine/run_program.cpp)
  decmach_loop_sources(${prefix}session ${root}/session/session.cpp)
endfunction()
