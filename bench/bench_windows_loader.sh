#!/usr/bin/env bash
# The Windows loader under Wine against the Linux loader, on the same presetup archive of 50
# members (the installation program and 49 files of 512 KiB of base64 text), both started quiet.
# Prints the median of RUNS runs of each, the median of Wine starting a program that does nothing
# (what Wine adds whatever the program), and the ratios: the whole run, and the run without
# Wine's start-up (the extraction itself; goal at most 1.3).
#
# Usage: bench/bench_windows_loader.sh [BUILD_DIR] [RUNS]   (default build, 7)
# Needs the Windows loader (the cross compiler at configure time), wine and Xvfb.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-7}
bin=$build/bin
win=$bin/windows
for f in "$win/VantrellLoadProgram.exe" "$win/vantrell-wine-helper.exe" "$bin/VantrellLoadProgram.exe"; do
  [[ -f $f ]] || { echo "bench_windows_loader: $f is missing; build first" >&2; exit 1; }
done
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export VANTRELL_MACHINE=$work/machine WINEPREFIX=$work/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp 4>"$work/display" 2>/dev/null &
xvfb_pid=$!
for ((i = 0; i < 100; i++)); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")
wineboot -i >/dev/null 2>&1
# One server for all runs, as on a machine that runs Windows programs all day.
wineserver -p >/dev/null 2>&1 || true

mkdir -p "$work/presetup"
for i in $(seq -w 1 49); do
  head -c 393216 /dev/urandom | base64 -w 76 > "$work/presetup/part$i.txt"
done
"$bin/vantrell-sample-dist" --separate "$work/linux" "$bin/VantrellLoadProgram.exe" \
  "$bin/vantrell-sample-install" "$work/presetup" >/dev/null
chmod +x "$work/linux/setup.exe"
"$bin/vantrell-sample-dist" --separate "$work/windows" "$win/VantrellLoadProgram.exe" \
  "$win/vantrell-wine-helper.exe" "$work/presetup" >/dev/null
export VANTRELL_WINE_RECORD='C:\record.txt'

# Milliseconds of one run of the command.
ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 </dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
clear_temp() {
  rm -rf "$VANTRELL_MACHINE"/drives/c/WINDOWS/TEMP/vtl* "$WINEPREFIX"/drive_c/users/*/Temp/vtl*
}
linux=() windows=() start=()
for ((r = 0; r < runs; r++)); do
  clear_temp
  linux+=("$(ms "$work/linux/setup.exe" '*QUIET')")
  clear_temp
  windows+=("$(ms wine "$work/windows/setup.exe" '*QUIET')")
  start+=("$(ms wine "$win/vantrell-wine-helper.exe" nothing)")
done
l=$(printf '%s\n' "${linux[@]}" | median)
w=$(printf '%s\n' "${windows[@]}" | median)
s=$(printf '%s\n' "${start[@]}" | median)
echo "50 members, $(du -sk "$work/presetup" | cut -f1) KiB unpacked; medians of $runs runs"
echo "Linux loader:            ${l} ms"
echo "Windows loader on Wine:  ${w} ms"
echo "Wine start-up alone:     ${s} ms"
awk -v l="$l" -v w="$w" -v s="$s" 'BEGIN {
  printf "ratio whole run (Wine / Linux):               %.2f\n", w / l
  printf "ratio without Wine start-up (goal <= 1.30):   %.2f\n", (w - s) / l
}'
