#!/usr/bin/env bash
# Installs, from Debian's packages, what building and testing decmach and
# decmach-tools needs and this machine lacks: the compilers and build tools,
# GoogleTest, nlohmann-json (the servers' JSON), libedit (the debugger's line
# editing), tmux (the debugger's terminal test), python3 (the report
# checks) and perl (prove, the standard TAP harness that reads the TAP report). Installs nothing when everything is there; idempotent. Uses sudo
# when not run as root. The browser page has its own: web/install_dependencies.sh.
set -euo pipefail

missing=()
need_command() { command -v "$1" >/dev/null 2>&1 || missing+=("$2"); }
need_file() { [ -e "$1" ] || missing+=("$2"); }
need_command cmake cmake
need_command ninja ninja-build
need_command g++ g++
need_command clang++ clang
need_command python3 python3
need_command tmux tmux
need_command prove perl
need_file /usr/include/gtest/gtest.h libgtest-dev
need_file /usr/include/nlohmann/json.hpp nlohmann-json3-dev
need_file /usr/include/editline/readline.h libedit-dev

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
echo "installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}"
