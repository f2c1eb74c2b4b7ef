#!/bin/sh
# The end of eigspan.exe in a console window, under wine on an X server of
# its own (xvfb-run): in a window of its own, as a double click starts it,
# the prompt and a wait that a key ends; in a console shared with another
# program, or with standard output redirected, no wait.
#
#   console_window.sh WINE HELPER PROGRAM PREFIX
#
# WINE is the command that runs a Windows program (setarch -R wine, or
# wine); PREFIX a wine prefix of this test's own (made on the first run):
# a window needs a wine server that started with the X server's display,
# which the other tests' server did not. Exits 77 (skipped) without
# xvfb-run.
set -eu
wine=$1 helper=$2 program=$3 prefix=$4
command -v xvfb-run >/dev/null 2>&1 || { echo "skipped: xvfb-run (Debian's xvfb) is not installed"; exit 77; }
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LC_ALL=C.UTF-8
work=$(mktemp -d "${TMPDIR:-/tmp}/eigspan-console.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ ! -f "$prefix/system.reg" ]; then
  $wine wineboot.exe --init </dev/null >/dev/null 2>&1
  wineserver -w
fi
cd "$work"
# One wine server for the three, started on the X server, ended with it.
xvfb-run -a sh -c '
  wine=$1 helper=$2 program=$3
  for mode in own shared redirected; do
    echo "$mode:"
    $wine "$helper" "$mode" "$program" </dev/null 2>/dev/null | tr -d "\r"
  done
  wineserver -k 2>/dev/null || true
' sh "$wine" "$helper" "$program" >got.txt 2>/dev/null </dev/null
cat >expected.txt <<'END'
own:
usage shown: yes
prompt shown: yes
still running 2 s after the prompt: yes
key pressed: yes
ended: after the key
status: 0
shared:
usage shown: yes
prompt shown: no
ended: without a key
status: 0
redirected:
ended: without a key
status: 0
usage in the file: yes
prompt in the file: no
END
if ! cmp -s got.txt expected.txt; then
  echo "--- the console window's end differs:"
  diff expected.txt got.txt || true
  exit 1
fi
cat got.txt
