#!/usr/bin/env bash
# Installs what is missing, builds the debug build with sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/install-mcp-clients.sh
cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVANE_SANITIZE=ON -DNORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/debug
jobs=$(nproc)
ctest --test-dir build/debug --output-on-failure -j "$jobs" "$@"
