#!/usr/bin/env bash
# The two builds of the message program side by side, each as a figure (not part of CI):
#  - host CPU of an idle terminal station at the prompt with QX resident, over SECONDS_IDLE
#    (default 20) s, with the built-in QX and with QX.EXE on the x86 core (--program dos);
#  - a pop-up and Esc in the script runner, host CPU each over POPUPS (default 200), for both
#    builds, with expanded memory and with disk swapping.
# BUILD_DIR= picks the build (default build/); it must hold QX.EXE.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
seconds="${SECONDS_IDLE:-20}"
popups="${POPUPS:-200}"
ninja -C "$build" quillbox qx_exe >/dev/null
quillbox="$build/quillbox"

scratch="$(mktemp -d)"
socket="qx-measure-dos-$$"
tmux_() { tmux -L "$socket" -f "$scratch/tmux.conf" "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
printf 'set -g status off\n' >"$scratch/tmux.conf"

# A station's C: (QX.CFG, AUTOEXEC.BAT starting QX, and QX.EXE for --program dos) and S:.
make_drives() {
  mkdir -p "$1/c" "$1/s"
  printf 'C:\\\r\nS:\\\r\n1\r\n0\r\nALICE\r\nALT\r\nQ\r\nN\r\n\x1a' >"$1/c/QX.CFG"
  printf 'QX\r\n' >"$1/c/AUTOEXEC.BAT"
  cp "$build/QX.EXE" "$1/c/QX.EXE"
}

schedstat_cpu() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'; }

for program in host dos; do
  drives="$scratch/station-$program"
  make_drives "$drives"
  tmux_ new-session -d -s st -x 80 -y 26 \
    "exec '$quillbox' station --program $program --drive C='$drives/c' --drive S='$drives/s' --clock '1991-03-15 09:30:00'"
  for _ in $(seq 1 200); do tmux_ capture-pane -p -t st | grep -qF "Activate by pressing" && break; sleep 0.1; done
  sleep 3  # the start-up over and QX resident
  pid=$(tmux_ display-message -p -t st '#{pane_pid}')
  before=$(schedstat_cpu "$pid")
  sleep "$seconds"
  after=$(schedstat_cpu "$pid")
  awk -v d=$((after - before)) -v s="$seconds" -v p="$program" \
    'BEGIN { printf "idle station at the prompt, --program %s: %.3f%% of one core over %d s\n", p, 100 * d / 1e9 / s, s }'
  tmux_ send-keys -t st C-] x
  sleep 1
done

runner="$scratch/runner"
make_drives "$runner"
{ echo "ticks 300"; echo "key alt+q"; echo "ticks 2"; echo "screen"; } >"$scratch/none.script"
{
  echo "ticks 300"
  for _ in $(seq "$popups"); do printf 'key alt+q\nticks 2\nkey esc\nticks 2\n'; done
  echo "key alt+q"; echo "ticks 2"; echo "screen"
} >"$scratch/popups.script"
run_script() {  # script file, further options; prints user+system CPU seconds
  local TIMEFORMAT='%U %S'
  { time "$quillbox" script "$1" --drive C="$runner/c" --drive S="$runner/s" --clock "1991-03-15 09:30:00" \
      "${@:2}" >"$scratch/out" 2>&1; } 2>&1 | awk '{ printf "%.3f", $1 + $2 }'
}
for program in host dos; do
  for ems in 64 0; do
    medium=$([[ $ems == 0 ]] && echo "disk swapping" || echo "expanded memory")
    base=$(run_script "$scratch/none.script" --ems "$ems" --program "$program")
    all=$(run_script "$scratch/popups.script" --ems "$ems" --program "$program")
    grep -qF "Esc to QUIT" "$scratch/out" || { echo "measure: the form did not come up after the pop-ups" >&2; exit 2; }
    awk -v a="$all" -v b="$base" -v n="$popups" -v m="$medium" -v p="$program" \
      'BEGIN { printf "a pop-up and Esc in the script runner, --program %s, %s: %.3f ms of host CPU (over %d)\n", p, m, 1000 * (a - b) / n, n }'
  done
done
