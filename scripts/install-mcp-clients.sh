#!/usr/bin/env bash
# Installs the pinned MCP clients (desktop-common/tests/data/mcp_client) into a cache outside
# the build tree, where the MCP client tests look for them. Reinstalls when the lockfile changes.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=desktop-common/tests/data/mcp_client
cache="${XDG_CACHE_HOME:-$HOME/.cache}/norvane/mcp_client"
# installed.lock is the lockfile of the last complete install; the tests compare it too.
if cmp -s "$cache/installed.lock" "$source_dir/package-lock.json" 2>/dev/null; then
  exit 0
fi
mkdir -p "$cache"
rm -f "$cache/installed.lock"
cp "$source_dir/package.json" "$source_dir/package-lock.json" "$cache/"
(cd "$cache" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
cp "$source_dir/package-lock.json" "$cache/installed.lock"
