#!/usr/bin/env bash
# The menus on a real terminal: toolcfg runs in a detached 80 x 25 tmux
# session, keys are sent as a person would type them, the screen is read
# back (with colours) and the edited executable is checked afterwards.
# Usage: tmux_menu_test.sh TOOLCFG ZELASM. Exit 77 (skipped) without tmux.
set -u
toolcfg=$1
zelasm=$2
command -v tmux >/dev/null || { echo "tmux not installed: skipped"; exit 77; }

work=$(mktemp -d)
socket="zel_toolcfg_test_$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cp "$zelasm" "$work/zelasm"

fail() {
  echo "FAIL: $*"
  echo "--- screen ---"
  tmux -L "$socket" capture-pane -p -t s 2>/dev/null
  exit 1
}

# Waits up to 10 s for text on the screen.
wait_for() {
  for _ in $(seq 100); do
    tmux -L "$socket" capture-pane -p -t s 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "never showed: $1"
}

keys() { tmux -L "$socket" send-keys -t s "$@"; }

tmux -L "$socket" -f /dev/null new-session -d -s s -x 80 -y 25 \
  "cd '$work' && LANG=C.UTF-8 TERM=tmux-256color '$toolcfg'; echo \$? > '$work/rc'; sleep 30" ||
  fail "tmux session did not start"

wait_for "Press ENTER to continue"
wait_for "zelasm - OK"
# The blinking prompt carries SGR 5.
tmux -L "$socket" capture-pane -p -e -t s | grep -qF $'\e[5mPress ENTER to continue' ||
  fail "Press ENTER is not blinking"
keys Enter
wait_for "*** ZEL Tools configuration Menu ***"
keys j Enter
wait_for " *** Assembler *** "
# Down to the CPU with the arrow keys, the next setting, select.
keys Down Down Down Down Down Space
# The highlighted setting is drawn in black on grey.
for _ in $(seq 100); do
  tmux -L "$socket" capture-pane -p -e -t s | grep CPU | grep -qF $'\e[30m\e[47mZEL7\e[' && break
  sleep 0.1
done
tmux -L "$socket" capture-pane -p -e -t s | grep CPU | grep -qF $'\e[30m\e[47mZEL7\e[' ||
  fail "ZEL7 not highlighted on the CPU row"
keys Enter
wait_for "CPU                           ZEL7 "
keys q
wait_for "*** ZEL Tools configuration Menu ***"
keys q
wait_for "Do you want to apply these settings to the tools (y/n) [n]"
keys y Enter
wait_for "OK - Tool settings have been updated."
keys Enter
for _ in $(seq 100); do [ -s "$work/rc" ] && break; sleep 0.1; done
[ "$(cat "$work/rc" 2>/dev/null)" = 0 ] || fail "exit status $(cat "$work/rc" 2>/dev/null)"
listing=$(cd "$work" && "$toolcfg" zelasm)
echo "$listing" | grep -qx "    cpu=zel7" || fail "cpu not written: $listing"

# A terminal below 80 x 25 is refused with a message and a failure status.
tmux -L "$socket" kill-session -t s
rm -f "$work/rc"
tmux -L "$socket" -f /dev/null new-session -d -s s -x 70 -y 20 \
  "cd '$work' && LANG=C.UTF-8 TERM=tmux-256color '$toolcfg'; echo \$? > '$work/rc'; sleep 30" ||
  fail "tmux session did not start"
wait_for "toolcfg: the menus need a terminal of at least 80 x 25"
for _ in $(seq 100); do [ -s "$work/rc" ] && break; sleep 0.1; done
[ "$(cat "$work/rc" 2>/dev/null)" = 2 ] || fail "small terminal: exit status $(cat "$work/rc" 2>/dev/null)"
echo "PASS"
