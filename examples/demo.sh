#!/usr/bin/env bash
# The road from source to a running program, as far as the toolkit reaches:
# for now, decoding a shipped object.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
echo "== deczof -agrst hello.o"
deczof -agrst "$here/hello.o"
