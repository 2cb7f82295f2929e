#!/usr/bin/env bash
# The installer on a real terminal: zelinstall runs in a detached 80 x 25 tmux
# session over volumes packed from a small tree, keys are sent as a person
# would type them, the screen is read back (with colours), and the installed
# files and the start-up file are checked afterwards.
# Usage: tmux_install_test.sh ZELINSTALL INSTALL_PACK. Exit 77 (skipped) without tmux.
set -u
zelinstall=$1
pack=$2
command -v tmux >/dev/null || { echo "tmux not installed: skipped"; exit 77; }

work=$(mktemp -d)
socket="zel_install_test_$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- screen ---"
  tmux -L "$socket" capture-pane -p -t s 2>/dev/null
  exit 1
}

wait_for() {
  for _ in $(seq 100); do
    tmux -L "$socket" capture-pane -p -t s 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "never showed: $1"
}

keys() { tmux -L "$socket" send-keys -t s "$@"; }

mkdir -p "$work/tree/doc" "$work/tree/pc386" "$work/src" "$work/home"
printf 'read me\n' > "$work/tree/README"
printf 'guide text guide text guide text\n' > "$work/tree/doc/guide"
printf '#!/bin/sh\necho tool\n' > "$work/tree/pc386/tool"
"$pack" "$work/tree" "$work/src" 20 || fail "packing failed"
[ -f "$work/src/install.002" ] || fail "expected more than one volume"
printf 'Tools and Utilities\n10\nDocumentation\n20\n' > "$work/src/filedata.dat"
touch -d '2001-02-03 04:05:06 UTC' "$work/src/filedata.dat"
printf 'existing\n' > "$work/home/.profile"

tmux -L "$socket" -f /dev/null new-session -d -s s -x 80 -y 25 \
  "cd '$work/home' && HOME='$work/home' ZEL_INSTALL_SOURCE='$work/src' LANG=C.UTF-8 TERM=tmux-256color '$zelinstall'; echo \$? > '$work/rc'; sleep 30" ||
  fail "tmux session did not start"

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
for _ in $(seq 100); do [ -s "$work/rc" ] && break; sleep 0.1; done
[ "$(cat "$work/rc" 2>/dev/null)" = 0 ] || fail "exit status $(cat "$work/rc" 2>/dev/null)"

zel="$work/home/zel"
[ "$(cat "$zel/README")" = "read me" ] || fail "README not installed"
[ ! -e "$zel/doc" ] || fail "doc installed although deselected"
[ -x "$zel/pc386/tool" ] || fail "pc386/tool not executable"
[ "$(TZ=UTC date -r "$zel/README" '+%F %T')" = "2001-02-03 04:05:06" ] || fail "README time"
grep -qxF "export ZELLIB='$zel/lib'" "$work/home/.profile" || fail "start-up file not updated"

# A terminal below 80 x 25 is refused with a message and a failure status.
tmux -L "$socket" kill-session -t s
rm -f "$work/rc"
tmux -L "$socket" -f /dev/null new-session -d -s s -x 70 -y 20 \
  "cd '$work/home' && ZEL_INSTALL_SOURCE='$work/src' TERM=tmux-256color '$zelinstall'; echo \$? > '$work/rc'; sleep 30" ||
  fail "tmux session did not start"
wait_for "zelinstall: the installer needs a terminal of at least 80 x 25"
for _ in $(seq 100); do [ -s "$work/rc" ] && break; sleep 0.1; done
[ "$(cat "$work/rc" 2>/dev/null)" = 2 ] || fail "small terminal: exit status $(cat "$work/rc" 2>/dev/null)"
echo "PASS"
