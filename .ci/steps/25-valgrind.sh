#!/usr/bin/env bash
# Runs the test suite once more with every decmach process under valgrind's
# memcheck: an unsanitized build, so that reads of uninitialised memory (which
# AddressSanitizer does not look for) and leaks in the real binary show. Any
# memcheck error gives the process status 99, which fails the test that ran it.
# The huge-file loads are left out: under valgrind they take minutes, and
# their peak memory is valgrind's own.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v valgrind >/dev/null 2>&1; then
  apt-get update -qq
  apt-get install -y -qq valgrind
fi

# Only decmach is built for valgrind (Debug, not static); the tests that
# start it are the README command's, from build/ (made here when absent).
build=build-valgrind
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDECMACH_WERROR=ON -DDECMACH_STATIC=OFF \
  -DDECMACH_TESTS=OFF -DDECMACH_BENCH=OFF >/dev/null
cmake --build "$build" --target decmach
if [ ! -x build/decmach_tests ]; then
  cmake --preset default >/dev/null
  cmake --build build --target decmach_tests
fi

wrapper="$PWD/$build/decmach-under-valgrind"
cat >"$wrapper" <<WRAPPER
#!/bin/sh
exec valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \\
  --track-fds=no "$PWD/$build/decmach" "\$@"
WRAPPER
chmod +x "$wrapper"

DECMACH_UNDER_TEST="$wrapper" build/decmach_tests --gtest_brief=1 \
  --gtest_filter='-*HugeProgramFile*'
