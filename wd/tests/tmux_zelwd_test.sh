#!/usr/bin/env bash
# zelwd as a person uses it, on a real 80 x 50 terminal under tmux: the
# shipped example loaded, a breakpoint set from the source window, a run,
# steps with the registers and memory changing, a command typed in the
# Command Window, a program that prints without end kept responsive and
# stopped with the break key, the start-up messages, and a clean exit with
# the terminal restored.
# With ZEL_BOARD it also debugs the example on the simulated board over a
# pseudo-terminal (the serial target).
# Usage: tmux_zelwd_test.sh ZELWD ZELASM ZELLINK EXAMPLES_DIR [ZEL_BOARD].
# Exit 77 (skipped) without tmux.
set -u
program=$1
zelasm=$2
zellink=$3
examples=$4
board=${5:-}
source "$(dirname "$0")/../../testlib/tmux_driver.sh"

status_row() { screen | sed -n 50p; }

# The shipped example, built as its makefile builds it, and a program that
# prints for ever.
cp "$examples/hello.s" "$work/" || fail "no example"
cat > "$work/loop.s" <<'ASM'
KSWI_PutChar    EQU     0x00
KSWI_PutString  EQU     0x02
        AREA    |loop|, CODE, READONLY
        EXPORT  main
        ENTRY
main    MOV     r5, #0
1       LDR     r0, =tick
        SWI     KSWI_PutString
        MOV     r0, r5, LSR #6
        AND     r0, r0, #7
        ADD     r0, r0, #'0'
        SWI     KSWI_PutChar
        MOV     r0, r5, LSR #3
        AND     r0, r0, #7
        ADD     r0, r0, #'0'
        SWI     KSWI_PutChar
        AND     r0, r5, #7
        ADD     r0, r0, #'0'
        SWI     KSWI_PutChar
        MOV     r0, #10
        SWI     KSWI_PutChar
        ADD     r5, r5, #1
        B       %B1
        LTORG
tick    DCB     "tick ", 0
        ALIGN
        END
ASM
(cd "$work" && "$zelasm" -g hello.s -o hello.o && "$zellink" -d -o hello hello.o &&
  "$zelasm" -g loop.s -o loop.o && "$zellink" -d -o loop loop.o) >/dev/null || fail "cannot build the programs"

# --- A bad line speed is shown in a centred Error Window 30 columns wide,
# above the About box.
start 80 50 -LINESPEED 4800
wait_for "4800 is an invalid linespeed"
row=$(screen | grep -n "4800 is an invalid linespeed" | head -1)
line=${row#*:}
prefix=${line%%│4800*}
[ "${#prefix}" = 25 ] || fail "Error Window not centred 30 wide: '$line'"
keys Escape
wait_gone "invalid linespeed"
wait_for "zelwd Version 1.01"
keys Escape
wait_gone "zelwd Version 1.01"
# Searching again before any search.
keys F3
wait_for "No search expression"
keys Escape
# View / Breakpoints twice: one window.
keys C-b
wait_for "Break Points"
keys C-b
sleep 0.3
[ "$(screen | grep -c "Break Points")" = 1 ] || fail "Break Points shown twice"
# Set Breakpoint with the focus in the Console Window.
click 10 45
keys M-e b
wait_for "Cannot set a breakpoint in current window"
keys Escape
# Ctrl-Z is the Low Level Symbols accelerator, never the terminal's suspend.
keys C-z
wait_for "Low Level Symbols"
# File / Exit restores the shell's screen.
keys M-f x
wait_rc 0
wait_gone "Console Window"
cmp -s "$work/stty.before" "$work/stty.after" || fail "terminal modes not restored: $(diff "$work/stty.before" "$work/stty.after")"
tmux -L "$socket" kill-session -t s

# --- The example: a breakpoint from the source window at main's line (the
# cursor starts there), Go, steps with registers and memory changing.
start 80 50 hello
wait_for "zelwd Version 1.01"
wait_for "main    PRINT   greeting"
keys Escape
wait_gone "zelwd Version 1.01"
keys M-e b
wait_for "Edit Break Point"
screen | grep -q "Location    27 " || fail "the breakpoint dialog does not offer line 27"
keys Enter
wait_gone "Edit Break Point"
keys F8
wait_for " Breakpoint #1 at #hello, line 27 of hello.s"
screen | grep -qE '^│>    27│main    PRINT   greeting' || fail "no execution marker on line 27"
keys F5
wait_for "User Regs"
wait_for_row 5 "User Regs"
screen | grep -q "│  r4  │0x00000000" || fail "r4 is not 0 at main"
keys F9 F9 F9
wait_for " Stepped at #hello, line 29 of hello.s"
wait_for "│  r4  │0x00000031"
wait_for "Hello, world!"
# Execute / Step with the pointer: the title, then the item.
click 35 0
wait_for "Step In"
click 37 3
wait_for " Stepped at #hello, line 30 of hello.s"
# Memory: View / Memory... at 0x8100, then a word written from the Command
# Window shows in it.
keys C-y
wait_for "View Memory"
keys BSpace BSpace BSpace BSpace 8 1 0 0 Enter
wait_for "Memory Window"
wait_for "0x0008100: 0x00000000"
keys C-k
wait_for "Command Window"
keys -l 'let *(int *)0x8100 = 0x41424344'
keys Enter
wait_for "0x0008100: 0x41424344"
keys -l 'print r4'
keys Enter
wait_for "49"
# Go to the end: the rest of the output, the stop in the status bar.
keys F8
wait_for "Goodbye."
wait_for " Program terminated normally"
keys M-f x
wait_rc 0
tmux -L "$socket" kill-session -t s

# --- A program that prints without end: the console keeps scrolling while
# it runs, and the break key stops it.
start 80 50 loop
wait_for "zelwd Version 1.01"
keys Escape
keys F8
wait_for " Executing"
wait_for "Active Console Window"
wait_for "tick"
first=$(screen | sed -n 44,49p)
sleep 0.5
second=$(screen | sed -n 44,49p)
[ "$first" != "$second" ] || fail "the console did not scroll while the program ran"
screen | grep -q "Executing" || fail "the program stopped by itself"
keys C-c
wait_for " Interrupted"
wait_for "Console Window"
keys M-f x
wait_rc 0
tmux -L "$socket" kill-session -t s

# --- The serial target: the example on the simulated board, the RDI log
# at level 1 showing the calls.
if [ -n "$board" ]; then
  mkfifo "$work/board.in"
  "$board" < "$work/board.in" > "$work/board.path" &
  board_pid=$!
  exec 9> "$work/board.in"
  for _ in $(seq 100); do [ -s "$work/board.path" ] && break; sleep 0.1; done
  port=$(head -1 "$work/board.path")
  [ -n "$port" ] || fail "the board gave no terminal"
  start 80 50 -SERIAL -PORT "$port" hello
  wait_for "zelwd Version 1.01"
  keys Escape
  wait_gone "zelwd Version 1.01"
  keys M-o s
  wait_for "Set RDI log level"
  keys BSpace 1 Enter
  wait_for "RDI log"
  keys F8
  wait_for "Hello, world!"
  wait_for " Program terminated normally"
  # View / RDI Protocol Log brings the log in front of the console.
  keys M-v r
  wait_for "RDI log"
  keys PageUp PageUp
  wait_for "RDI_CPUread: mode="
  keys M-f x
  wait_rc 0
  exec 9>&-
  kill "$board_pid" 2>/dev/null
  wait "$board_pid" 2>/dev/null
fi
echo "PASS"
