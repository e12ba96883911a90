#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# Usage: scripts/install-deps.sh [--bench]   (--bench adds what the benchmarks compare against)
set -euo pipefail
packages=(build-essential binutils cmake ninja-build pkg-config zlib1g-dev libsqlite3-dev libgtest-dev
          libgmock-dev libbenchmark-dev clang libclang-rt-14-dev libcurl4-openssl-dev
          python3 python3-pyftpdlib libsodium-dev
          lld ccache nlohmann-json3-dev
          clang-tidy
          libcli11-dev
          libssl-dev)
# The loader as a Windows program (cmake/WindowsLoader.cmake) and its tests under Wine: the
# mingw-w64 cross compiler with zlib, and Wine with its 32-bit half (the i386 architecture) under
# a virtual X server. Without their recommendations, which for Wine are sound, video and 3D
# drivers of both architectures that the tests never use.
lean=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386
      xvfb xauth)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(zip unzip time)
fi
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
lean_missing=()
for p in "${lean[@]}"; do installed "$p" || lean_missing+=("$p"); done
if ((${#missing[@]} + ${#lean_missing[@]})); then
  echo "installing: ${missing[*]} ${lean_missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  if [[ " ${lean_missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  if ((${#missing[@]})); then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
  fi
  if ((${#lean_missing[@]})); then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
      "${lean_missing[@]}"
  fi
fi
