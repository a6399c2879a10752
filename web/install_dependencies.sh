#!/usr/bin/env bash
# Installs what building and testing the playground needs and is missing:
# Debian's emscripten and Chromium (and Node.js, CMake and Ninja), then the
# npm packages of web/package-lock.json into web/node_modules. Idempotent;
# apt-get needs root.
set -euo pipefail
cd "$(dirname "$0")"

need=()
command -v emcc >/dev/null 2>&1 || need+=(emscripten)
[ -x /usr/bin/chromium ] || need+=(chromium)
command -v node >/dev/null 2>&1 || need+=(nodejs)
command -v npm >/dev/null 2>&1 || need+=(npm)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v ninja >/dev/null 2>&1 || need+=(ninja-build)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

# npm ci again only when the lock file changed since the last install.
if [ ! -e node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
