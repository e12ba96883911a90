#!/usr/bin/env bash
# Sets up the machine, builds Vantrell and runs the main job: the road from a folder of files to
# a distribution. It makes the machine a development machine (the toolkit's product directory,
# where the build finds the loader), makes an install project of the sample files in
# samples/app with vantrell-project, checks it, and builds it in both layouts: a self-extracting
# setup.exe, and setup.exe beside setup.1 and files.1. Each build directory is listed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
build/bin/vantrell-machine init
build/bin/vantrell-machine show
build/bin/vantrell-machine devkit

project=build/sample-project
rm -rf "$project"
mkdir -p "$project"
# The archive keeps each file's full path in at most 100 characters: the sample files are packed
# from a short folder, as from a build machine's source folder, not from deep in a checkout.
files=$(mktemp -d /tmp/vantrell-sample.XXXXXX)
trap 'rm -rf "$files"' EXIT
cp -R samples/app/. "$files"
cp -R samples/presetup "$files/presetup"

vp() { echo "\$ vantrell-project $*"; build/bin/vantrell-project "$@"; }
p="$project/sample.vtp"
vp new "$p" --product "Sample Application" --company "Vantrell Samples" --version 1.0
vp add-group "$p" Documentation --description "Guides and release notes" --dir '\Docs'
vp add-folder "$p" "$files/program"
vp add-folder "$p" "$files/docs" --into Documentation
vp set "$p" --presetup "$files/presetup/readme.txt" --presetup "$files/presetup/license.txt"
vp list "$p"
vp check "$p"
vp build "$p" --out "$project/self"
vp build "$p" --layout separate --out "$project/separate"
echo
echo "The project file $p is a text form (docs/forms.md); the build directories are"
echo "$project/self (setup.exe holds setup.1 and files.1) and $project/separate."
