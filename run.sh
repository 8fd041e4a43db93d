#!/usr/bin/env bash
# Installs what is missing, builds the release build and runs norvane-macos with the given options.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release
# NORVANE_FAKE_UI=1 runs the service beside the test interface, which quits once search is up.
if [[ "${NORVANE_FAKE_UI:-}" == 1 ]]; then
  exec build/release/bin/e2e/norvane-macos "$@"
fi
exec build/release/bin/norvane-macos "$@"
