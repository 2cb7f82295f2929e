#!/usr/bin/env bash
# The toolkit on a real terminal: wd_demo runs in a detached 80 x 50 tmux
# session; keys are typed by name, the pointer is driven with SGR reports
# sent as raw bytes, and the screen is read back with its colours.
# Usage: tmux_wd_test.sh WD_DEMO. Exit 77 (skipped) without tmux.
set -u
demo=$1
program=$demo
source "$(dirname "$0")/../../testlib/tmux_driver.sh"

start 80 50
wait_for " Edit "
wait_for_row 49 " Ready"
# The root's cells: a full block in bright black on red.
tmux -L "$socket" capture-pane -p -e -t s | sed -n 2p | grep -qE $'\e\\[(90|38;5;8)m\e\\[41m█+' ||
  fail "root cells are not bright black blocks on red: $(tmux -L "$socket" capture-pane -p -e -t s | sed -n 2p | od -c | head -3)"

# Editing in the dialog's input line, then Enter runs OK.
keys a b c Left X BSpace DC Enter
wait_for_row 49 " Text: ab"

# Alt-f opens the File menu (a box in white on blue), Escape closes it.
keys M-f
wait_for "Edit...  F2"
tmux -L "$socket" capture-pane -p -t s | sed -n 2p | grep -qF "┌" || fail "menu box not drawn"
keys Escape
for _ in $(seq 100); do
  tmux -L "$socket" capture-pane -p -t s | grep -qF "Edit...  F2" || break
  sleep 0.1
done

# F2 (the accelerator) opens the dialog again; Escape cancels it.
keys F2
wait_for " Edit "
keys Escape
for _ in $(seq 100); do
  tmux -L "$socket" capture-pane -p -t s | grep -qF " Edit " || break
  sleep 0.1
done

# Drag the window's title line from (20, 3) to (30, 13).
mouse 0 20 3 M
mouse 32 25 8 M
mouse 32 30 13 M
mouse 0 30 13 m
wait_for_row 13 "─ Hello ─"

# Click the Quit button (columns 60-65 of row 5).
mouse 0 62 5 M
mouse 0 62 5 m
wait_rc 0

# A terminal below 80 x 50 is refused.
tmux -L "$socket" kill-session -t s
start 80 25
wait_for "wd_demo: the terminal must be at least 80 x 50"
wait_rc 2
echo "PASS"
