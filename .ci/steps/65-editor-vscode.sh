#!/usr/bin/env bash
# The editor extension in a real VS Code: code-server from the npm registry on
# 127.0.0.1, driven by headless Chromium (editor/e2e/run.mjs) through a
# diagnostic, a hover, a quick fix and a debug session that steps back. Runs
# after 60-editor.sh, which builds the .vsix. When code-server cannot be
# installed on this machine the stage is skipped with the reason.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [[ ! -f build/decmach.vsix ]]; then
  echo "editor in code-server: skipped, build/decmach.vsix is not built"
  exit 0
fi
if ! reason=$(bash editor/e2e/install.sh 2>&1); then
  echo "editor in code-server: skipped, $(tail -1 <<<"$reason")"
  exit 0
fi
node editor/e2e/run.mjs build/decmach.vsix build/decmach-tools examples/sum
