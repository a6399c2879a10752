#!/usr/bin/env bash
# The browser playground: installs emscripten, Chromium and the npm packages
# when they are missing, builds the page with the web workflow and runs the
# browser tests (headless Chromium over loopback HTTP).
set -euo pipefail
cd "$(dirname "$0")/../.."
web/install_dependencies.sh
cmake --workflow --preset web
ctest --preset web
