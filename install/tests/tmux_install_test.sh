#!/usr/bin/env bash
# The installer on a real terminal: zelinstall runs in a detached 80 x 25 tmux
# session over volumes packed from a small tree, keys are sent as a person
# would type them, the screen is read back (with colours), and the installed
# files and the start-up file are checked afterwards.
# Usage: tmux_install_test.sh ZELINSTALL INSTALL_PACK. Exit 77 (skipped) without tmux.
set -u
zelinstall=$1
pack=$2
program=$zelinstall
source "$(dirname "$0")/../../testlib/tmux_driver.sh"

mkdir -p "$work/tree/doc" "$work/tree/pc386" "$work/src" "$work/home"
printf 'read me\n' > "$work/tree/README"
printf 'guide text guide text guide text\n' > "$work/tree/doc/guide"
printf '#!/bin/sh\necho tool\n' > "$work/tree/pc386/tool"
"$pack" "$work/tree" "$work/src" 20 || fail "packing failed"
[ -f "$work/src/install.002" ] || fail "expected more than one volume"
printf 'Tools and Utilities\n10\nDocumentation\n20\n' > "$work/src/filedata.dat"
touch -d '2001-02-03 04:05:06 UTC' "$work/src/filedata.dat"
printf 'existing\n' > "$work/home/.profile"

run_dir=$work/home
run_env="HOME='$work/home' ZEL_INSTALL_SOURCE='$work/src'"
start 80 25

wait_for "- Description -"
wait_for "*** ZEL INSTALLATION UTILITY ***"
# The focused button is black on grey.
for _ in $(seq 50); do
  tmux -L "$socket" capture-pane -p -e -t s | grep -qF $'\e[30m\e[47mPROCEED' && break
  sleep 0.1
done
tmux -L "$socket" capture-pane -p -e -t s | grep -qF $'\e[30m\e[47mPROCEED' || fail "PROCEED not highlighted"
keys Enter
wait_for "Total  30 KBytes"
# Arrow keys: up to the Kalmon-less list's last toggle, then Documentation off.
keys Up Up Up Up Up n
wait_for "Total  10 KBytes"
keys Tab Tab Tab Tab Tab Enter
wait_for "Finished installation"
keys Enter
wait_for "- Tool Reconfiguration -"
keys Tab Enter
wait_for "- Initialisation File Update -"
wait_for "- OK, file exists."
keys Enter
wait_for "Initialisation file has been updated"
keys Enter
wait_rc 0

zel="$work/home/zel"
[ "$(cat "$zel/README")" = "read me" ] || fail "README not installed"
[ ! -e "$zel/doc" ] || fail "doc installed although deselected"
[ -x "$zel/pc386/tool" ] || fail "pc386/tool not executable"
[ "$(TZ=UTC date -r "$zel/README" '+%F %T')" = "2001-02-03 04:05:06" ] || fail "README time"
grep -qxF "export ZELLIB='$zel/lib'" "$work/home/.profile" || fail "start-up file not updated"

# A terminal below 80 x 25 is refused with a message and a failure status.
run_env="ZEL_INSTALL_SOURCE='$work/src'"
start 70 20
wait_for "zelinstall: the installer needs a terminal of at least 80 x 25"
wait_rc 2
echo "PASS"
