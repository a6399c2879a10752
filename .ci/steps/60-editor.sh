#!/usr/bin/env bash
# The editor extension: its packages from the committed lock file, the
# grammar and the servers tested through real protocol clients (node's test
# runner), the bundled extension and its Test Explorer over a stand-in for
# the editor's API, and the .vsix (one bundle, no node_modules) built by the
# build.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v npm >/dev/null 2>&1; then
  apt-get update -qq
  apt-get install -y -qq nodejs npm
fi
command -v unzip >/dev/null 2>&1 || { apt-get update -qq && apt-get install -y -qq unzip; }

(cd editor && npm ci --no-audit --no-fund)
cmake --preset default >/dev/null  # sees the packaging tools now
cmake --build --preset default
(cd editor && DECMACH_TOOLS="$PWD/../build/decmach-tools" DECMACH_VSIX="$PWD/../build/decmach.vsix" npm test)

# The listing is read whole first: grep -q leaving early would end unzip by
# SIGPIPE, which pipefail reports as a failure.
listing=$(unzip -l build/decmach.vsix)
grep -q 'extension/syntaxes/decmach.tmLanguage.json' <<<"$listing"
grep -q 'extension/dist/extension.js' <<<"$listing"
if grep -q 'node_modules/' <<<"$listing"; then echo "the package holds node_modules" >&2; exit 1; fi
echo "editor package: build/decmach.vsix, $(tail -1 <<<"$listing" | awk '{print $2}') files"
