#!/usr/bin/env bash
# Installs the Debian packages the project needs, and those named as arguments, skipping those
# already present.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libzip-dev zlib1g-dev libisal-dev libxxhash-dev libgtest-dev
          qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev zip unzip xxhash "$@")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
