#!/usr/bin/env bash
# The road from source to a running program: assemble the shipped example,
# look at the object, link it into a ZIF image, run it on the simulator, then
# debug it at source level. The tools must be on PATH (./build.sh demo does
# that); the files are written to a scratch directory.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="${DEMO_DIR:-$here/../build/demo}"
mkdir -p "$work"
cd "$work"

step() { printf '\n===== %s\n' "$*"; }

step "zelasm -g -o hello.o hello.s"
zelasm -g -o hello.o "$here/hello.s"

step "deczof -cst hello.o"
deczof -cst hello.o

step "zellink -d -o hello hello.o"
zellink -d -o hello hello.o

step "zelsd hello   (go; quit)"
printf 'go\nquit\n' | zelsd hello 2>&1

step "zelsd hello   (break at a source line, step, look at registers)"
printf 'break #hello:30\ngo\nwhere\nstep\nprint r4\nprint/x pc\ngo\nquit\n' | zelsd hello 2>&1

step "zelsd hello   (registers and the memory around the program counter)"
printf 'break #hello:30\ngo\nregisters\nexamine\nlist pc,+12\nquit\n' | zelsd hello 2>&1
