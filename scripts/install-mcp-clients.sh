#!/usr/bin/env bash
# Installs the pinned MCP clients (desktop-common/tests/data/mcp_client) and the pinned agent
# programs codex and claude (desktop-common/tests/data/agent_clis) into a cache outside the build
# tree, where the tests look for them. Reinstalls a set when its lockfile changes. Both sets come
# from the npm registry and are optional: a set that cannot be installed (no npm, no registry) is
# reported, the tests that need it skip, and everything else runs.
set -euo pipefail
cd "$(dirname "$0")/.."
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/norvane"

# install <source directory> <cache directory> [script run after the packages, in the cache]
install() {
  local source_dir=$1 cache=$2 after=${3:-}
  # installed.lock is the lockfile of the last complete install; the tests compare it too.
  if cmp -s "$cache/installed.lock" "$source_dir/package-lock.json" 2>/dev/null; then
    return 0
  fi
  mkdir -p "$cache"
  rm -f "$cache/installed.lock"
  cp "$source_dir/package.json" "$source_dir/package-lock.json" "$cache/"
  (cd "$cache" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) || return 1
  if [[ -n $after ]]; then (cd "$cache" && node "$after") || return 1; fi
  cp "$source_dir/package-lock.json" "$cache/installed.lock"
}

if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
  echo "warning: node and npm are not installed (scripts/install-deps.sh installs them); the tests of the MCP clients and agent programs will skip" >&2
  exit 0
fi
if ! install desktop-common/tests/data/mcp_client "$cache_root/mcp_client"; then
  echo "warning: the pinned MCP clients could not be installed; their tests will skip" >&2
fi
# Claude Code's own install step copies its native binary out of the platform package (no download).
if ! install desktop-common/tests/data/agent_clis "$cache_root/agent_clis" node_modules/@anthropic-ai/claude-code/install.cjs; then
  echo "warning: the pinned agent programs (codex, claude) could not be installed; their tests will skip" >&2
fi
