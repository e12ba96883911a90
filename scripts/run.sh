#!/usr/bin/env bash
# Sets up the machine, builds Vantrell and runs the main job: creates the default machine and shows
# its layout.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
build/bin/vantrell-machine init
build/bin/vantrell-machine show
