# Shared tmux driver for the full-screen tests, sourced by their scripts: a
# detached session of a chosen size runs the program in a scratch directory
# ($work, or $run_dir when set, with $run_env's assignments in front); keys
# are typed by name, the pointer is driven with SGR reports sent as raw bytes,
# and the screen is read back (with colours when asked). Set `program` before
# `start`. Exits 77 (skipped) without tmux.
command -v tmux >/dev/null || { echo "tmux not installed: skipped"; exit 77; }

work=$(mktemp -d)
socket="zel_wd_test_$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

screen() { tmux -L "$socket" capture-pane -p -t s 2>/dev/null; }

fail() {
  echo "FAIL: $*"
  echo "--- screen ---"
  screen
  exit 1
}

# Waits up to 10 s for text on the screen.
wait_for() {
  for _ in $(seq 100); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "never showed: $1"
}

# Waits up to 10 s for text to leave the screen.
wait_gone() {
  for _ in $(seq 100); do
    screen | grep -qF -- "$1" || return 0
    sleep 0.1
  done
  fail "never went: $1"
}

# Waits up to 10 s for a screen row (0-based) to hold text.
wait_for_row() {
  for _ in $(seq 100); do
    screen | sed -n "$(($1 + 1))p" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  fail "row $1 never showed: $2"
}

keys() { tmux -L "$socket" send-keys -t s "$@"; }

# An SGR pointer report: button code, 0-based column and row, M or m.
mouse() {
  local report hex=()
  report=$(printf '\033[<%d;%d;%d%s' "$1" $(($2 + 1)) $(($3 + 1)) "$4")
  for ((i = 0; i < ${#report}; i++)); do hex+=("$(printf '%02x' "'${report:i:1}")"); done
  hex[0]=1b
  tmux -L "$socket" send-keys -t s -H "${hex[@]}"
}

# A click (press and release) on a cell.
click() {
  mouse 0 "$1" "$2" M
  mouse 0 "$1" "$2" m
}

# start WIDTH HEIGHT [ARGS...]: runs $program with the arguments in $work;
# the terminal's modes before and after it go to $work/stty.before and
# $work/stty.after, its exit status to $work/rc. A session already running is
# ended first.
start() {
  local width=$1 height=$2
  shift 2
  local args=""
  for a in "$@"; do args+=" '$a'"; done
  rm -f "$work/rc"
  tmux -L "$socket" kill-session -t s 2>/dev/null
  # A loaded machine now and then loses a server as it starts: try again.
  for attempt in 1 2 3; do
    tmux -L "$socket" -f /dev/null new-session -d -s s -x "$width" -y "$height" \
      "cd '${run_dir:-$work}' && stty -a > '$work/stty.before'; ${run_env:-} LANG=C.UTF-8 TERM=tmux-256color '$program'$args; echo \$? > '$work/rc.now'; stty -a > '$work/stty.after'; mv '$work/rc.now' '$work/rc'; sleep 30" &&
      return 0
    sleep 0.5
  done
  fail "tmux session did not start"
}

# Waits up to 10 s for the program's exit status and checks it.
wait_rc() {
  for _ in $(seq 100); do [ -s "$work/rc" ] && break; sleep 0.1; done
  [ "$(cat "$work/rc" 2>/dev/null)" = "$1" ] || fail "exit status $(cat "$work/rc" 2>/dev/null), expected $1"
}
