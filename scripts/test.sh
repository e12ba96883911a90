#!/usr/bin/env bash
# Sets up the machine and runs every test: a normal build and one under AddressSanitizer and
# UndefinedBehaviorSanitizer, and clang-tidy on the files changed (scripts/tidy.sh). Each test
# makes its own scratch machine; nothing touches ~/.vantrell.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && VANTRELL_MACHINE="$PWD/test-machine" ctest --output-on-failure -j "$jobs")
}
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
scripts/tidy.sh build
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DVANTRELL_SANITIZE=ON -DVANTRELL_BENCH=OFF
