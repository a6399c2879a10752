# The project's compiler settings as interface targets: a target of ours links
# decmach_warnings privately; decmach_sanitizers reaches every target through
# the core libraries, so that the whole process is instrumented alike.
add_library(decmach_warnings INTERFACE)
target_compile_options(decmach_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  $<$<BOOL:${DECMACH_WERROR}>:-Werror>)
# g++ 12 at -O2 and above reports -Wrestrict in libstdc++'s own inlined copy
# for ordinary string concatenations ("'" + s + "'"): a known false positive
# of that compiler, fixed in later ones.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(decmach_warnings INTERFACE -Wno-restrict)
endif()

add_library(decmach_sanitizers INTERFACE)
if(DECMACH_SANITIZE)
  # The library's assertions catch an index past `memory` that stays inside the
  # machine's state, which AddressSanitizer cannot see.
  target_compile_options(decmach_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
    -D_GLIBCXX_ASSERTIONS)
  target_link_options(decmach_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
