#!/usr/bin/env bash
# Installs what the real-editor test needs: code-server (from the npm
# registry, as editor/e2e/package-lock.json pins it) with its native modules
# built here, and Debian's chromium and ripgrep. The package's own install
# step would download ripgrep from outside the npm registry, so its install
# scripts are skipped and its steps done here, with Debian's ripgrep in
# place of the download. Prints the reason and exits 1 when a step fails.
set -euo pipefail
cd "$(dirname "$0")"

fail() { echo "code-server could not be installed: $*" >&2; exit 1; }

need=()
for p in chromium ripgrep libkrb5-dev libxkbfile-dev libsecret-1-dev libx11-dev g++ make python3; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if ((${#need[@]})); then
  { apt-get update -qq && apt-get install -y -qq "${need[@]}" >/dev/null; } || fail "apt-get install ${need[*]} failed"
fi
node_major=$(node -p 'process.versions.node.split(".")[0]')
[[ $node_major == 20 ]] || fail "this code-server needs Node.js 20, and node is $(node --version)"

npm ci --no-audit --no-fund --ignore-scripts >/dev/null || fail "npm ci failed"
export npm_config_yes=true  # node-gyp comes through npx
npm rebuild argon2 >/dev/null || fail "building argon2 failed"
vscode=node_modules/code-server/lib/vscode
(
  cd "$vscode"
  npm install --omit=dev --ignore-scripts --no-audit --no-fund >/dev/null
  npm rebuild kerberos node-pty @parcel/watcher @vscode/deviceid @vscode/spdlog native-watchdog >/dev/null
  mkdir -p node_modules/@vscode/ripgrep/bin
  ln -sf "$(command -v rg)" node_modules/@vscode/ripgrep/bin/rg
  ln -sfn node_modules node_modules.asar
  ln -sf code-linux.sh bin/remote-cli/code-server
  ln -sf browser-linux.sh bin/helpers/browser.sh
  cd extensions && npm install --omit=dev --ignore-scripts --no-audit --no-fund >/dev/null
) || fail "installing VS Code's own modules failed"
# code-server writes a default configuration where XDG_CONFIG_HOME says.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
version=$(XDG_CONFIG_HOME=$scratch XDG_DATA_HOME=$scratch node_modules/.bin/code-server --version 2>&1) ||
  fail "code-server does not start: $(tail -3 <<<"$version")"
echo "code-server $(grep -o '^[0-9][0-9.]*' <<<"$version" | head -1) installed"
