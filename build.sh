#!/usr/bin/env bash
# One entry point for set-up, building, the demonstration and the test suite.
#   ./build.sh demo   install what is missing, build the tools, run the example
#   ./build.sh test   install what is missing, build with sanitizers, run all tests
#   ./build.sh fuzz [seconds]  build the fuzz targets with libFuzzer and run each
set -euo pipefail
cd "$(dirname "$0")"

# need_packages [tests] [fuzz]: what building the tools needs, plus what the
# test suite or the fuzz build needs when asked.
need_packages() {
  local missing=()
  command -v cmake >/dev/null || missing+=(cmake)
  command -v ninja >/dev/null || missing+=(ninja-build)
  command -v g++ >/dev/null || missing+=(g++)
  [ -f /usr/include/readline/readline.h ] || missing+=(libreadline-dev)
  [ -f /usr/include/ncursesw/curses.h ] || missing+=(libncurses-dev)
  for extra in "$@"; do
    case "$extra" in
      tests)
        [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
        [ -f /usr/include/gmock/gmock.h ] || missing+=(libgmock-dev)
        command -v tmux >/dev/null || missing+=(tmux)
        ;;
      fuzz) command -v clang++ >/dev/null || missing+=(clang) ;;
    esac
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

jobs=$(nproc 2>/dev/null || echo 2)

usage() {
  echo "usage: $0 demo|test|fuzz [seconds]" >&2
  echo "  demo   build the tools and take the shipped example from source to a debugged program" >&2
  echo "  test   build with sanitizers and run the whole test suite" >&2
  echo "  fuzz   build the fuzz targets with libFuzzer and run each (default 60 s)" >&2
}

case "${1:-}" in
  demo)
    need_packages
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEL_TESTS=OFF >/dev/null
    cmake --build build/release
    PATH="$PWD/build/release/bin:$PATH" bash examples/demo.sh
    ;;
  test)
    need_packages tests
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_SANITIZE=ON >/dev/null
    cmake --build build/test
    ctest --test-dir build/test -j"$jobs" --output-on-failure
    ;;
  fuzz)
    need_packages fuzz
    seconds="${2:-60}"
    CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZEL_FUZZ=ON -DZEL_SANITIZE=ON -DZEL_TESTS=OFF >/dev/null
    cmake --build build/fuzz
    for target in build/fuzz/bin/fuzz_*; do
      name=$(basename "$target")
      corpus="build/fuzz/corpus/$name"
      mkdir -p "$corpus"
      seeds="fuzz/seeds/${name#fuzz_}"
      echo "== $name ($seconds s)"
      dict="fuzz/seeds/${name#fuzz_}.dict"
      "$target" -max_total_time="$seconds" -timeout=10 -close_fd_mask=3 $( [ -f "$dict" ] && echo "-dict=$dict" ) \
        "$corpus" $( [ -d "$seeds" ] && echo "$seeds" ) 2>&1 | tail -n 3
    done
    ;;
  *)
    usage
    exit 2
    ;;
esac
