#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test pelmore.
# Only missing packages are installed, so a warm machine stays fast.
set -euo pipefail
packages=(g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev
          dosfstools mtools fdisk xvfb xauth imagemagick fonts-wqy-microhei
          # install and package checks: icons, desktop entry, AppStream, manual
          # pages, polkit action, the Debian package
          librsvg2-bin desktop-file-utils appstream man-db bsdextrautils mandoc
          libxml2-utils polkitd dpkg-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
