#!/usr/bin/env bash
# The main job: the road of an installation, from a folder of files to an installed product.
#
# It installs what the build needs, builds the programs the road uses (quietly: the build log is
# shown only when the build fails), and then, on a scratch machine of its own:
#   1. makes the machine a development machine and makes an install project of samples/app with
#      vantrell-project: two folders of files, a group, an INI entry, a registry value and two
#      shell links; checks it and builds it in both layouts (self-extracting setup.exe, and
#      setup.exe beside setup.1 and files.1);
#   2. runs the self-extracting setup.exe unattended and lists what the machine now holds: the
#      files, the INI entry, the registry value, the links and the uninstall entries;
#   3. runs the other layout's setup.exe while another program holds one installed file open: the
#      run asks for a restart, `vantrell-machine restart` replaces the file and runs the resume,
#      which completes the installation and removes its record.
#
# The machine is build/main-job/machine, made fresh each time; set VANTRELL_MACHINE to use another.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
log=$(mktemp /tmp/vantrell-build.XXXXXX)
trap 'rm -f "$log"' EXIT
echo "Building the loader, the installation program and the tools (log: shown only on failure)..."
if ! { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build build -j "$(nproc)" --target VantrellLoadProgram vantrell-install \
         vantrell-machine vantrell-project vantrell-file-holder; } >"$log" 2>&1; then
  cat "$log"
  echo "The build failed; the log is above." >&2
  exit 1
fi

bin=$PWD/build/bin
job=$PWD/build/main-job
if [[ -z "${VANTRELL_MACHINE:-}" ]]; then
  export VANTRELL_MACHINE=$job/machine
  rm -rf "$VANTRELL_MACHINE"
fi
rm -rf "$job/project" "$job/files"
mkdir -p "$job/project"

step() { printf '\n== %s\n' "$*"; }
show() { echo "\$ $*"; "$@"; }
vm() { show vantrell-machine "$@"; }
vantrell-machine() { "$bin/vantrell-machine" "$@"; }
vantrell-project() { "$bin/vantrell-project" "$@"; }
# The machine's C: drive on the host.
drive_c=$VANTRELL_MACHINE/drives/c
dest='C:\Program Files\Sample Application'
dest_host="$drive_c/Program Files/Sample Application"
# Every file below a folder of the machine, with its size.
list_files() { (cd "$1" && find . -type f -printf '  %P  (%s bytes)\n' | sort); }
# Without a terminal the loader ends as soon as the installation program waits for input, and the
# installation goes on after it: these wait for its end as a person would, by what it leaves.
# The clean-up batch removes the loader's folder once the installation program has ended.
wait_for_clean_up() {
  for _ in $(seq 300); do
    [[ -z "$(ls -A "$drive_c/WINDOWS/TEMP")" ]] && return 0
    sleep 0.1
  done
  echo "(the loader's folder is still there: $(ls "$drive_c/WINDOWS/TEMP"))"
}

# A run that needs a restart ends by recording the reboot request.
wait_for_reboot_request() {
  for _ in $(seq 300); do
    "$bin/vantrell-machine" restart --pending | grep -q "reboot requested" && return 0
    sleep 0.1
  done
  echo "(no reboot request was recorded)"
}

step "A scratch machine in $VANTRELL_MACHINE, made a development machine"
vm init
vm devkit

step "The install project of samples/app"
# The archive keeps each file's full path in at most 100 characters: the sample files are packed
# from a short folder, as from a build machine's source folder, not from deep in a checkout.
files=$(mktemp -d /tmp/vantrell-sample.XXXXXX)
trap 'rm -f "$log"; rm -rf "$files"' EXIT
cp -R samples/app/. "$files"
cp -R samples/presetup "$files/presetup"
p="$job/project/sample.vtp"
vp() { show vantrell-project "$@"; }
vp new "$p" --product "Sample Application" --company "Vantrell Samples" --version 1.0
vp add-group "$p" Documentation --description "Guides and release notes" --dir '\Docs'
vp add-folder "$p" "$files/program"
vp add-folder "$p" "$files/docs" --into Documentation
vp add-ini "$p" --file 'C:\WINDOWS\Sample.ini' --section Sample --key Folder --value installed
vp add-registry "$p" --key 'HKLM\Software\Vantrell Samples\Sample Application' \
  --name Version --value 1.0
vp add-link "$p" --name "Sample Application" --target 'bin\sample.sh' --menu-folder "Sample Application"
vp add-link "$p" --name "Sample Application" --target 'bin\sample.sh' --desktop
vp set "$p" --presetup "$files/presetup/readme.txt" --presetup "$files/presetup/license.txt"
vp list "$p"
vp check "$p"
vp build "$p" --out "$job/project/self"
vp build "$p" --layout separate --out "$job/project/separate"
# Windows has no execute permission; the host wants it on the copies.
chmod +x "$job/project/self/setup.exe" "$job/project/separate/setup.exe"

step "setup.exe run unattended (no terminal to answer on: every question takes its proposal)"
show "$job/project/self/setup.exe" </dev/null
wait_for_clean_up

step "What the machine now holds"
echo "Files in $dest:"
list_files "$dest_host"
echo "The INI entry, C:\\WINDOWS\\Sample.ini:"
sed 's/^/  /' "$drive_c/WINDOWS/Sample.ini"
vm reg query 'HKLM\Software\Vantrell Samples\Sample Application'
echo "The links (link files of ours, docs/shell-links.md):"
for link in "$drive_c/WINDOWS/Startmen/Programs/Sample Application/Sample Application.lnk" \
            "$drive_c/WINDOWS/Desktop/Sample Application.lnk"; do
  echo "  ${link#"$drive_c/"}:"
  sed 's/^/    /' "$link"
done
vm reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sample Application\Files'
echo "The loader's temporary folder is gone: C:\\WINDOWS\\TEMP holds $(ls -A "$drive_c/WINDOWS/TEMP" | wc -l) entries."

step "The same installation while another program holds readme.txt open"
echo "an older readme.txt, in use" >"$dest_host/readme.txt"
mkfifo "$job/hold"
"$bin/vantrell-file-holder" "$dest\\readme.txt" r r <"$job/hold" >"$job/holder.out" &
holder=$!
exec 3>"$job/hold"
until grep -q ready "$job/holder.out" 2>/dev/null; do sleep 0.05; done
echo "(vantrell-file-holder holds $dest\\readme.txt open, as a running program would)"
show "$job/project/separate/setup.exe" </dev/null
wait_for_reboot_request
vm restart --pending
echo "readme.txt still reads: $(cat "$dest_host/readme.txt")"
exec 3>&-
wait "$holder"
rm -f "$job/hold" "$job/holder.out"
echo "(the holder has ended)"

step "The restart: the held file is replaced, and the resume completes the installation"
vm restart
wait_for_clean_up
echo "readme.txt now reads: $(head -n 1 "$dest_host/readme.txt")"
vm restart --pending
show vantrell-machine reg query 'HKLM\SOFTWARE\Vantrell' 2>/dev/null || echo "(gone: no installation record is left)"

cat <<EOF

The road is done. To look around the machine yourself:

  export VANTRELL_MACHINE=$VANTRELL_MACHINE
  build/bin/vantrell-machine show
  ls "\$VANTRELL_MACHINE/drives/c/Program Files/Sample Application"

The project is $p (a text form, docs/forms.md); the distributions are in
$job/project/self and $job/project/separate.
EOF
