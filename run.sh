#!/usr/bin/env bash
# Installs what is missing, builds the program (no test or benchmark) in the release build and runs
# norvane-macos with the given options. norvane-macos starts the interface norvane-ui from its own
# folder, then the service worker, which runs the search engine.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target program
exec build/release/bin/norvane-macos "$@"
