#!/bin/sh
# The installed program: `cmake --install` into a fresh prefix lays out the
# executable, its own files, the icon and the desktop entry, and the program
# started from there runs with its files from the prefix and its settings
# folder in the per-user configuration folder.
#
# Usage: installed_program_test.sh <build folder> <source folder>
set -eu
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"

[ -x "$prefix/bin/quenlix" ] || fail "no executable at bin/quenlix"
[ -x "$prefix/bin/quenlix-exif" ] || fail "no EXIF helper at bin/quenlix-exif, beside the program"
for icon in share/quenlix/assets/quenlix-icon.png share/icons/hicolor/512x512/apps/quenlix.png; do
  cmp -s "$source/assets/quenlix-icon.png" "$prefix/$icon" || fail "$icon is not the program's icon"
done
entry=$prefix/share/applications/quenlix.desktop
for line in '[Desktop Entry]' 'Type=Application' 'Name=Quenlix' 'Exec=quenlix' 'Icon=quenlix' \
  'Categories=Graphics;Photography;'; do
  grep -qxF "$line" "$entry" || fail "quenlix.desktop has no line $line"
done
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects quenlix.desktop"
fi

# Started with a home and a configuration folder of its own, offscreen, the
# program must settle its settings folder there and stay up until stopped.
# Where strace can run, the test also waits for the program to open its icon
# under share/quenlix, and stops it then; elsewhere it stops it after a few
# seconds.
mkdir -p "$work/home"
run() {
  HOME=$work/home XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen "$@" >"$work/run.log" 2>&1
}
ended() { fail "the installed program ended by itself: $(cat "$work/run.log")"; }
if command -v strace >/dev/null 2>&1 && strace -o /dev/null true 2>/dev/null; then
  run strace -f -qq -e trace=openat -o "$work/trace" "$prefix/bin/quenlix" &
  tracer=$!
  # strace's first line comes from the program itself: its process id.
  program=
  trap '[ -z "$program" ] || kill -KILL "$program" 2>/dev/null; rm -rf "$work"' EXIT
  icon="\"$prefix/share/quenlix/assets/quenlix-icon.png\", O_RDONLY"
  tenths=0
  until grep -qF "$icon" "$work/trace" 2>/dev/null; do
    kill -0 "$tracer" 2>/dev/null || ended
    [ "$tenths" -lt 600 ] || fail "the installed program did not open its icon under share/quenlix in 60 s"
    [ -n "$program" ] || program=$(head -n 1 "$work/trace" 2>/dev/null | cut -d ' ' -f 1)
    sleep 0.1
    tenths=$((tenths + 1))
  done
  program=$(head -n 1 "$work/trace" | cut -d ' ' -f 1)
  sleep 1
  kill -TERM "$program" 2>/dev/null || ended
  wait "$tracer" || true
  program=
else
  status=0
  run timeout -k 5 4 "$prefix/bin/quenlix" || status=$?
  [ "$status" -eq 124 ] || ended
fi
[ -d "$work/config/Quenlix" ] || fail "no settings folder \$XDG_CONFIG_HOME/Quenlix"
echo "installed program: files in place, started from the prefix with its icon, settings folder made"
