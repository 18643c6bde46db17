#!/usr/bin/env bash
# Measures the interactive station: host CPU of an idle station over SECONDS (default 10) from
# /proc/<pid>/stat, at the prompt with QX resident and with the form waiting for a key; then the
# key-to-echo and hot-key-to-form figures of the station tests. Exits 1 if an idle station takes
# 1% of one core or more.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
seconds="${SECONDS_IDLE:-10}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" quillbox station_tests >/dev/null

scratch="$(mktemp -d)"
socket="qx-measure-$$"
tmux_() { tmux -L "$socket" -f "$scratch/tmux.conf" "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
printf 'set -g status off\n' >"$scratch/tmux.conf"

# Waits (at most 20 s) until the pane shows the text.
wait_for() {
  for _ in $(seq 1 200); do
    tmux_ capture-pane -p -t st | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "measure: the station never showed '$1'" >&2
  tmux_ capture-pane -p -t st >&2
  exit 2
}

# Percent of one core the process used over the given seconds.
cpu_percent() {
  local pid=$1 hz before after
  hz=$(getconf CLK_TCK)
  before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep "$seconds"
  after=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  awk -v d=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * d / hz / s }'
}

tmux_ new-session -d -s st -x 80 -y 26 \
  "exec '$build/quillbox' station --home '$scratch/home' --user alice --clock '1991-03-15 09:30:00'"
wait_for "Activate by pressing ALT/Q"
sleep 2  # the start-up tune over and QX resident
pid=$(tmux_ display-message -p -t st '#{pane_pid}')
prompt=$(cpu_percent "$pid")
echo "idle station at the prompt, QX resident: ${prompt}% of one core over ${seconds} s"

for _ in 1 2 3; do
  tmux_ send-keys -t st M-q
  sleep 1
  tmux_ capture-pane -p -t st | grep -qF "Esc to QUIT" && break
done
wait_for "Esc to QUIT"
form=$(cpu_percent "$pid")
echo "idle station with the form waiting for a key: ${form}% of one core over ${seconds} s"
tmux_ send-keys -t st Escape C-] x

"$build/tests/station_tests" --gtest_filter='StationFigures.*' | grep -E '^(key to echo|hot key to)'

awk -v a="$prompt" -v b="$form" 'BEGIN { exit !(a < 1 && b < 1) }' || {
  echo "measure: an idle station takes 1% of one core or more" >&2
  exit 1
}
