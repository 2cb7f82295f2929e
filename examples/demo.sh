#!/usr/bin/env bash
# The road from source to a running program: build the shipped example with
# zelmake (which assembles it and links it into a ZIF image), look at the
# object, run the image on the simulator, then debug it at source level.
# The tools must be on PATH (./build.sh demo does that); the files are
# written to a scratch directory.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="${DEMO_DIR:-$here/../build/demo}"
mkdir -p "$work"
cd "$work"

step() { printf '\n===== %s\n' "$*"; }

# The makefile finds hello.s through VPATH, named relative to the work
# directory so that the commands stay short.
src="$(realpath --relative-to="$PWD" "$here")"
rm -f hello hello.o

step "zelmake -f $src/Makefile VPATH=$src"
zelmake -f "$src/Makefile" VPATH="$src"

step "zelmake -f $src/Makefile VPATH=$src   (again: nothing to do)"
zelmake -f "$src/Makefile" VPATH="$src"

step "deczof -cst hello.o"
deczof -cst hello.o

step "zelrun hello   (run it to completion)"
zelrun hello

step "zelsd hello   (go; quit)"
printf 'go\nquit\n' | zelsd hello 2>&1

step "zelsd hello   (break at a source line, step, look at registers)"
printf 'break #hello:30\ngo\nwhere\nstep\nprint r4\nprint/x pc\ngo\nquit\n' | zelsd hello 2>&1

step "zelsd hello   (registers and the memory around the program counter)"
printf 'break #hello:30\ngo\nregisters\nexamine\nlist pc,+12\nquit\n' | zelsd hello 2>&1
