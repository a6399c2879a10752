# The flags of every source file that compiles the interpreter's loop
# (machine/run_loop.h, instantiated where its observer is known): the plain
# and budgeted runs (machine/run_program.cpp), the session's observed runs
# (session/session.cpp), the debugger engine's runs (debugger/engine.cpp) and
# the tools' runs with observers of their own (session/observed_run.h).
#
# The loop's handlers are reached only by jumps. Starting each on a 32-byte
# boundary (padding that is never executed) made the calls benchmark about
# 8% faster with either compiler. g++ also merges the identical dispatch
# tails of the handlers into one shared jump, undoing the threaded dispatch
# and the handlers' lanes; keep them apart. A file that instantiates the loop
# without these flags gets that merged loop: with g++ a budgeted step cost
# 1.3-1.6 times one with them.
#
# decmach_loop_sources(TARGET FILE...): FILE (relative to the current source
# folder, or absolute) of TARGET's folder compiles the loop.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(DECMACH_LOOP_OPTIONS "-fno-crossjumping;-falign-jumps=32")
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(DECMACH_LOOP_OPTIONS "-mllvm;-align-all-nofallthru-blocks=5")
endif()

function(decmach_loop_sources target)
  if(DECMACH_LOOP_OPTIONS)
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
      PROPERTIES COMPILE_OPTIONS "${DECMACH_LOOP_OPTIONS}")
  endif()
endfunction()
