#!/usr/bin/env bash
# Sets up the machine, builds Vantrell and runs the main job: creates the default machine, shows
# its layout, then builds the sample distribution (samples/) in both layouts and runs its
# setup.exe, so that the loader unpacks the presetup files and starts the sample installation
# program, which shows what it was given.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
build/bin/vantrell-machine init
build/bin/vantrell-machine show

dist="$PWD/build/sample-dist"
rm -rf "$dist"
for layout in separate self; do
  build/bin/vantrell-sample-dist "--$layout" "$dist/$layout" build/bin/VantrellLoadProgram \
    build/bin/vantrell-sample-install samples/presetup/*
  # The machine has no execute permission, the host does: let the host start the copy.
  chmod +x "$dist/$layout/setup.exe"
done
echo
echo "Each setup.exe below is the loader. It unpacks its presetup archive into a new vtl... folder in"
echo "the machine's temporary folder (a bar shows the progress on a terminal), then starts the first"
echo "member, the sample installation program, which prints the switches and files it was given."
echo
echo "== $dist/separate/setup.exe /sample   (setup.exe beside setup.1)"
"$dist/separate/setup.exe" /sample
echo
echo "== $dist/self/setup.exe '*ASNEW'   (setup.1 inside setup.exe; *ASNEW adds -n)"
"$dist/self/setup.exe" '*ASNEW'
