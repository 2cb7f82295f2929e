#!/usr/bin/env bash
# The menus on a real terminal: toolcfg runs in a detached 80 x 25 tmux
# session, keys are sent as a person would type them, the screen is read
# back (with colours) and the edited executable is checked afterwards.
# Usage: tmux_menu_test.sh TOOLCFG ZELASM. Exit 77 (skipped) without tmux.
set -u
toolcfg=$1
zelasm=$2
program=$toolcfg
source "$(dirname "$0")/../../testlib/tmux_driver.sh"
cp "$zelasm" "$work/zelasm"

start 80 25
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
wait_rc 0
listing=$(cd "$work" && "$toolcfg" zelasm)
echo "$listing" | grep -qx "    cpu=zel7" || fail "cpu not written: $listing"

# A terminal below 80 x 25 is refused with a message and a failure status.
start 70 20
wait_for "toolcfg: the menus need a terminal of at least 80 x 25"
wait_rc 2
echo "PASS"
