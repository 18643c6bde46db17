#!/usr/bin/env bash
# Measures what a station user feels, each as a figure:
#  - host CPU and wake-ups of an idle station over SECONDS_IDLE (default 30) s, at the prompt with
#    QX resident and with the form waiting for a key (all threads, from /proc/<pid>/task/*/schedstat:
#    CPU time, and the times a thread was put on a CPU);
#  - the same for the DOS emulator at its prompt (under Xvfb) when dosbox and Xvfb are installed;
#  - a pop-up and Esc in the script runner, host CPU each over POPUPS (default 1000), with
#    expanded memory and with disk swapping;
#  - F6 on RECORDS (default 10000) records in the script runner and in the station (wall time),
#    and the host reads the script runner made for it (with strace, when installed);
#  - the key-to-echo and hot-key-to-form figures of the station tests.
# Exits 1 if an idle station takes more than IDLE_LIMIT (default 0.02) percent of one core or
# wakes more than WAKE_LIMIT (default 2) times a second.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
seconds="${SECONDS_IDLE:-30}"
popups="${POPUPS:-1000}"
records="${RECORDS:-10000}"
limit="${IDLE_LIMIT:-0.02}"
wake_limit="${WAKE_LIMIT:-2}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" quillbox station_terminal_tests >/dev/null
quillbox="$build/quillbox"

scratch="$(mktemp -d)"
socket="qx-measure-$$"
xvfb_pid=""
tmux_() { tmux -L "$socket" -f "$scratch/tmux.conf" "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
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

# The sum of one schedstat field over every thread of a process: 1, CPU time in nanoseconds; 3, the
# times a thread was put on a CPU. Printed with %.0f: awk's %d stops at 2^31 (2.1 s of CPU).
schedstat_sum() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk -v f="$2" '{ s += $f } END { printf "%.0f", s }'; }

# Percent of one core the process used over the given seconds, and its wake-ups a second.
cpu_and_wakeups() {
  local pid=$1 cpu_before cpu_after runs_before runs_after
  cpu_before=$(schedstat_sum "$pid" 1)
  runs_before=$(schedstat_sum "$pid" 3)
  sleep "$seconds"
  cpu_after=$(schedstat_sum "$pid" 1)
  runs_after=$(schedstat_sum "$pid" 3)
  awk -v d=$((cpu_after - cpu_before)) -v w=$((runs_after - runs_before)) -v s="$seconds" \
    'BEGIN { printf "%.3f %.1f", 100 * d / 1e9 / s, w / s }'
}

# ---- the station, idle
tmux_ new-session -d -s st -x 80 -y 26 \
  "exec '$quillbox' station --home '$scratch/home' --user alice --clock '1991-03-15 09:30:00'"
wait_for "Activate by pressing ALT/Q"
sleep 3  # the start-up tune over and QX resident
pid=$(tmux_ display-message -p -t st '#{pane_pid}')
read -r prompt prompt_wakes <<<"$(cpu_and_wakeups "$pid")"
echo "idle station at the prompt, QX resident: ${prompt}% of one core, ${prompt_wakes} wake-ups a second over ${seconds} s"

for _ in 1 2 3; do
  tmux_ send-keys -t st M-q
  sleep 1
  tmux_ capture-pane -p -t st | grep -qF "Esc to QUIT" && break
done
wait_for "Esc to QUIT"
sleep 3  # the box drawn, the station asleep again
read -r form form_wakes <<<"$(cpu_and_wakeups "$pid")"
echo "idle station with the form waiting for a key: ${form}% of one core, ${form_wakes} wake-ups a second over ${seconds} s"
tmux_ send-keys -t st Escape C-] x
sleep 1

# ---- the DOS emulator at its prompt, for comparison
if command -v dosbox >/dev/null && command -v Xvfb >/dev/null; then
  mkdir -p "$scratch/dosbox-home"
  started=""
  for _ in 1 2 3; do  # on a loaded machine either has been seen to fail at once; both tried again
    if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -f "$scratch/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$scratch/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do [[ "$(tail -c 1 "$scratch/display" 2>/dev/null)" == "" && -s "$scratch/display" ]] && break; sleep 0.1; done
    display=":$(head -n 1 "$scratch/display")"
    HOME="$scratch/dosbox-home" DISPLAY="$display" SDL_AUDIODRIVER=dummy dosbox >"$scratch/dosbox.log" 2>&1 &
    dosbox_pid=$!
    sleep 3  # at its Z:\> prompt
    if kill -0 "$dosbox_pid" 2>/dev/null; then started=yes; break; fi
  done
  if [[ -n "$started" ]]; then
    read -r emulator emulator_wakes <<<"$(cpu_and_wakeups "$dosbox_pid")"
    kill "$dosbox_pid" 2>/dev/null || true
    wait "$dosbox_pid" 2>/dev/null || true
    echo "DOS emulator (dosbox) idle at its prompt: ${emulator}% of one core, ${emulator_wakes} wake-ups a second over ${seconds} s"
  else
    echo "DOS emulator figure left out: dosbox ended at once three times; its last words:"
    tail -3 "$scratch/dosbox.log"
  fi
else
  echo "DOS emulator figure left out: dosbox or Xvfb is not installed"
fi

# ---- a station directory for the script runner: QX from AUTOEXEC.BAT, records to print
runner="$scratch/runner"
mkdir -p "$runner/c" "$runner/s"
printf 'C:\\\r\nS:\\\r\n1\r\n0\r\nALICE\r\nALT\r\nQ\r\nN\r\n\x1a' >"$runner/c/QX.CFG"
printf 'QX\r\n' >"$runner/c/AUTOEXEC.BAT"
run_script() {  # script file, further options; prints user+system CPU seconds
  local TIMEFORMAT='%U %S'
  { time "$quillbox" script "$1" --drive C="$runner/c" --drive S="$runner/s" --clock "1991-03-15 09:30:00" \
      "${@:2}" >"$scratch/out" 2>&1; } 2>&1 | awk '{ printf "%.3f", $1 + $2 }'
}

# ---- pop-ups in the script runner: the cost of N pop-ups less that of the start-up alone
{ echo "ticks 300"; echo "key alt+q"; echo "ticks 2"; echo "screen"; } >"$scratch/none.script"
{
  echo "ticks 300"
  for _ in $(seq "$popups"); do printf 'key alt+q\nticks 2\nkey esc\nticks 2\n'; done
  echo "key alt+q"; echo "ticks 2"; echo "screen"
} >"$scratch/popups.script"
for ems in 64 0; do
  medium=$([[ $ems == 0 ]] && echo "disk swapping" || echo "expanded memory")
  base=$(run_script "$scratch/none.script" --ems "$ems")
  all=$(run_script "$scratch/popups.script" --ems "$ems")
  grep -qF "Esc to QUIT" "$scratch/out" || { echo "measure: the form did not come up after the pop-ups" >&2; exit 2; }
  awk -v a="$all" -v b="$base" -v n="$popups" -v m="$medium" \
    'BEGIN { printf "a pop-up and Esc in the script runner, %s: %.3f ms of host CPU (over %d)\n", m, 1000 * (a - b) / n, n }'
done

# ---- F6 on many records, in the script runner and in the station
python3 - "$runner/records.msg" "$records" <<'EOF'
import sys
rows = ["╔══════════════════════════════════════════════╗", "║                >>> URGENT <<<                ║",
        "╟──────────────────────────────────────────────╢", "║    Date: 03-15-1991                          ║",
        "║    Time: 09:30                               ║", "║    From: Carol Jones                         ║",
        "║      Of: Acme Ltd                            ║", "║ Phone #: (555) 123-4567                      ║",
        "╟──────────────────────────────────────────────╢", "║             Telephoned                       ║",
        "║             Came by to see you               ║", "╟──────────────────────────────────────────────╢",
        "║ Message sent by: BOB                         ║", "╚══════════════════════════════════════════════╝"]
one = ("\r\n" + "".join(r + "\r\n" for r in rows)).encode("cp437")
with open(sys.argv[1], "wb") as f:
    f.write(one * int(sys.argv[2]) + b"\x1a")
EOF
bytes=$(( $(stat -c %s "$runner/records.msg") - 1 ))
cp "$runner/records.msg" "$runner/s/ALICE.MSG"
printf 'ticks 300\nkey alt+q\nticks 2\nkey f6\nticks 40\nscreen\n' >"$scratch/print.script"
start=$(date +%s.%N)
run_script "$scratch/print.script" --printer "$scratch/printed.prn" >/dev/null
end=$(date +%s.%N)
printed=$(stat -c %s "$scratch/printed.prn" 2>/dev/null || echo 0)
awk -v s="$start" -v e="$end" -v p="$printed" -v b="$bytes" -v r="$records" \
  'BEGIN { printf "F6 on %d records in the script runner: %.0f of %.0f bytes printed in %.2f s\n", r, p, b, e - s }'

if command -v strace >/dev/null; then
  rm -f "$scratch/printed.prn"
  strace -f -c -e trace=read,pread64,readv,preadv,preadv2 -o "$scratch/reads" \
    "$quillbox" script "$scratch/print.script" --drive C="$runner/c" --drive S="$runner/s" \
    --clock "1991-03-15 09:30:00" --printer "$scratch/printed.prn" >/dev/null 2>&1
  awk -v b="$bytes" '$NF ~ /^(read|pread64|readv|preadv|preadv2)$/ { n += $4 }
    END { printf "F6 in the script runner: %.0f host reads for %.0f bytes of records, one per %.0f bytes\n", n, b, b / (n ? n : 1) }' \
    "$scratch/reads"
fi

station="$scratch/station-f6"
mkdir -p "$station/c" "$station/s"
cp "$runner/c/QX.CFG" "$runner/c/AUTOEXEC.BAT" "$station/c/"
cp "$runner/records.msg" "$station/s/ALICE.MSG"
tmux_ new-session -d -s st -x 80 -y 26 \
  "exec '$quillbox' station --drive C='$station/c' --drive S='$station/s' --printer '$station/printed.prn'"
wait_for "Activate by pressing ALT/Q"
sleep 3
tmux_ send-keys -t st M-q
wait_for "Esc to QUIT"
start=$(date +%s.%N)
tmux_ send-keys -t st F6
for _ in $(seq 1 1200); do  # at most two minutes
  [[ $(stat -c %s "$station/printed.prn" 2>/dev/null || echo 0) -ge $bytes ]] && break
  sleep 0.1
done
end=$(date +%s.%N)
printed=$(stat -c %s "$station/printed.prn" 2>/dev/null || echo 0)
awk -v s="$start" -v e="$end" -v p="$printed" -v b="$bytes" -v r="$records" \
  'BEGIN { printf "F6 on %d records in the station: %.0f of %.0f bytes printed in %.2f s\n", r, p, b, e - s }'
tmux_ send-keys -t st C-] x

"$build/tests/station_terminal_tests" --gtest_filter='StationFigures.*' | grep -E '^(key to echo|hot key to)'

awk -v a="$prompt" -v b="$form" -v l="$limit" 'BEGIN { exit !(a <= l && b <= l) }' || {
  echo "measure: an idle station takes more than ${limit}% of one core" >&2
  exit 1
}
awk -v a="$prompt_wakes" -v b="$form_wakes" -v l="$wake_limit" 'BEGIN { exit !(a <= l && b <= l) }' || {
  echo "measure: an idle station wakes more than ${wake_limit} times a second" >&2
  exit 1
}
