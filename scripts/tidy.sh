#!/usr/bin/env bash
# clang-tidy (the checks in .clang-tidy) and the bare-boolean check on the C++ files changed since
# BASE: by default where this branch left main, or on main itself its last commit; files changed
# but not committed count too. Findings in a changed file's own header count, not those of
# every header it includes.
#
# Usage: scripts/tidy.sh BUILD_DIR [BASE]
# BUILD_DIR is a CMake build with CMAKE_EXPORT_COMPILE_COMMANDS=ON; exit code 1 on findings.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $# -lt 1 || $# -gt 2 || $1 == -h || $1 == --help ]]; then
  echo "usage: scripts/tidy.sh BUILD_DIR [BASE]" >&2
  exit 2
fi
build=$1
base=${2:-}
if [[ -z $base ]]; then
  if git rev-parse -q --verify main >/dev/null &&
     [[ $(git rev-parse HEAD) != $(git rev-parse main) ]]; then
    base=$(git merge-base HEAD main)
  else
    base=$(git rev-parse -q --verify HEAD~1 || git rev-parse HEAD)
  fi
fi
tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
if [[ -z $tidy ]]; then
  echo "tidy.sh: clang-tidy is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

mapfile -t changed < <(
  { git diff --name-only --diff-filter=d "$base" --; git ls-files --others --exclude-standard; } |
    grep -E '^(src|tools|tests|bench)/.*\.(cpp|h)$' | sort -u |
    while read -r f; do [[ -f $f ]] && echo "$f"; done)
if [[ ${#changed[@]} -eq 0 ]]; then
  echo "tidy.sh: no C++ file changed since $(git rev-parse --short "$base")"
  exit 0
fi

status=0
scripts/bare-bools.py "${changed[@]}" || status=1

# The test programs' precompiled header is the compiler's own format, which clang cannot read:
# the database clang-tidy sees names the header as text instead.
db=$build/tidy
mkdir -p "$db"
python3 - "$build/compile_commands.json" "$db/compile_commands.json" <<'PY'
import json, re, sys
entries = json.load(open(sys.argv[1]))
for e in entries:
    e["command"] = re.sub(r" -Winvalid-pch| -include \S*cmake_pch\.hxx", "", e["command"])
json.dump(entries, open(sys.argv[2], "w"))
PY

# A changed header is checked through the source file beside it (or any changed file that
# includes it); only the changed headers report.
sources=()
headers=()
for f in "${changed[@]}"; do
  case $f in
    *.cpp) sources+=("$f") ;;
    *.h) headers+=("$f"); [[ -f ${f%.h}.cpp ]] && sources+=("${f%.h}.cpp") ;;
  esac
done
mapfile -t sources < <(printf '%s\n' "${sources[@]}" | sort -u |
  while read -r f; do
    grep -q "\"file\": \"$PWD/$f\"" "$db/compile_commands.json" && echo "$f"
  done)
filter='^$'
if [[ ${#headers[@]} -gt 0 ]]; then
  filter="($(printf '%s|' "${headers[@]}" | sed 's/[.]/\\./g; s/|$//'))$"
fi
if [[ ${#sources[@]} -gt 0 ]]; then
  printf '%s\n' "${sources[@]}" |
    xargs -P "$(nproc)" -n 1 "$tidy" -p "$db" --quiet --header-filter="$filter" \
      --extra-arg=-Wno-string-concatenation 2>/dev/null ||
    status=1
fi
[[ $status -eq 0 ]] && echo "tidy.sh: ${#changed[@]} changed files clean"
exit $status
