#!/usr/bin/env bash
# The one list of Debian packages the project needs. Installs only what is missing,
# and says nothing when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost1.81-all-dev libboost-json1.81-dev libssl-dev libicu-dev libsqlite3-dev libzstd-dev
  libspdlog-dev libfmt-dev libcli11-dev
  libsecret-1-dev gnome-keyring dbus xdg-utils openssl
  lsof procps ripgrep curl util-linux
  librust-blake3-dev
  clang-14 libclang-rt-14-dev lld
  qt6-base-dev qt6-svg-dev libglib2.0-dev
  xvfb xauth xdotool x11-utils at-spi2-core
)
# Node and npm install the tests' pinned MCP clients and agent programs from the npm registry
# (scripts/install-mcp-clients.sh). Debian 12's Node 18 is enough for that and for the agent
# programs; the MCP clients run on the Node 20 pinned with them. A Node installed otherwise, with
# its own npm, is kept.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
