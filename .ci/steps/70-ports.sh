#!/usr/bin/env bash
# The builds for the students' other machines, each with its tests run where
# that machine is emulated: ARM aarch64 Linux (Debian's cross compilers) under
# qemu-user, and Windows x86-64 (mingw-w64) under Wine. GoogleTest is built from
# Debian's source package with each toolchain. Release builds with Ninja, no
# sanitizers; only what is tested is built.
set -euo pipefail
cd "$(dirname "$0")/../.."

packages=(g++-aarch64-linux-gnu qemu-user-static g++-mingw-w64-x86-64-posix wine64 wine googletest)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

echo "-- linux-arm64 (qemu-user)"
# The whole suite: the unit tests, and the end-to-end tests and examples with
# the programs run through qemu.
cmake --workflow --preset linux-arm64

echo "-- windows (Wine)"
# Wine keeps its state in a prefix of its own, made for this stage outside
# the tree (the layering check reads the whole tree); one server stays up for
# the whole stage, so that each program starts in a fraction of a second.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/decmach-wine-XXXXXX")
export WINEPREFIX WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
wineserver -p 600
wineboot -i >/dev/null 2>&1 || true
# The unit tests built for Windows, run under Wine (ctest starts them through
# the toolchain's emulator), and the installed examples.
cmake --workflow --preset windows

# The end-to-end tests of a native build, with decmach.exe and
# decmach-tools.exe under Wine in place of the Linux programs: the same
# expected bytes and statuses. Left out, by what Windows or Wine cannot do:
wrappers=$PWD/build-wine-e2e/wine
mkdir -p "$wrappers"
for program in decmach decmach-tools; do
  printf '#!/bin/sh\nexec /usr/lib/wine/wine64 "%s" "$@"\n' "$PWD/build-windows/$program.exe" >"$wrappers/$program"
  chmod +x "$wrappers/$program"
done
cmake -S . -B build-wine-e2e -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DDECMACH_BENCH=OFF -DDECMACH_TEST_SELECTION=processes \
  -DDECMACH_TESTED_DECMACH="$wrappers/decmach" -DDECMACH_TESTED_TOOLS="$wrappers/decmach-tools"
cmake --build build-wine-e2e --target decmach_tests
not_under_wine=(
  # POSIX signals sent to the process (Windows has console events instead,
  # which no test here can send to a process under Wine)
  'ConsoleProcess.EndingSignals' 'ProcessEdges.EndingSignal' 'ProcessEdges.SecondEndingSignal'
  'TraceEdges.EndingSignals'
  # resource limits set with ulimit or prlimit (file size, address space,
  # processes): Windows has none of them
  'SizeLimit' 'RunningOutOfMemory' 'NoThreadsMeansOneThread' 'NoMemoryLeft'
  # FIFOs, symbolic links, device files, file modes and other users
  'HostileAsm.RegularFilesAreReplacedThroughSymlinks' 'HostileAsm.DevicesFifos' 'HostileAsm.AWritableFileInAReadOnlyFolder'
  'HostileProgramFile.FifoWithAWriter' 'ToolsTestHostile.OnlyRegularFilesAreOpened'
  # standard descriptors closed before the start: Wine gives the program
  # handles of its own in their place
  'HostileConsole.OutputClosedFromTheStart' 'TraceEdges.ClosedStandardDescriptors'
  # file names with bytes that Windows names cannot hold (invalid UTF-8,
  # line feeds), and paths that Windows joins with its own separator ('\')
  'ToolsTestHostile.NamesCannotForgeReportLines' 'Reports.ValidateReadsEverything' 'Reports.AFailureShowsTheInput'
  'Reports.TheHtmlPageShowsTheClass' 'Grading.BadSettingsRefuseTheRun' 'Grading.TapReportHasAPlan' 'GradingGuide.'
  # the compiled engine (x86-64 Linux only) and libedit's line editing in
  # a terminal (tmux): not in the Windows build
  'CompiledEngine.' 'DebugInATerminal.'
)
excluded=$(IFS='|'; echo "${not_under_wine[*]}")
ctest --test-dir build-wine-e2e -j "$(nproc)" --timeout 120 --output-on-failure -E "$excluded"

echo "-- release archives"
# The trees tested above (and the README command's build/ for x86-64 Linux)
# packed, then each archive unpacked and its decmach run on the examples
# (cmake/release_check.cmake). `cmake --workflow --preset release` alone
# builds each system afresh.
[ -x build/decmach-tools ] || cmake --workflow --preset test
cmake --preset release -DDECMACH_RELEASE_TREES="linux-x86_64=build;linux-arm64=build-linux-arm64;windows-x86_64=build-windows"
cmake --build --preset release
ctest --preset release
