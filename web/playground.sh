#!/usr/bin/env bash
# The playground from a fresh clone: installs what is missing, builds the
# page into build-web/site/ and serves it on http://127.0.0.1:PORT/ (8080
# unless given) until interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
web/install_dependencies.sh
cmake --workflow --preset web
exec node web/serve.mjs build-web/site "${1:-8080}"
