#!/usr/bin/env bash
# The interrupt sweep in full (not part of CI, which sweeps every so many instructions): QX.EXE's
# path on the x86 core (installation, REGCHK over it, a pop-up that sends, one left with Esc),
# with one extra timer interrupt, then one extra keyboard interrupt, after each instruction in
# turn, with expanded memory and with disk swapping. Prints each pass's figures (path length,
# runs, unsound runs, time) and exits 1 when a run ended otherwise than the uninterrupted one.
#   BUILD_DIR=   (build)   the build to use; it is configured and built first
#   STRIDE=      (1)       instructions between sweep points
#   RESIDENT=    (1)       1: only instructions of QX's resident block; 0: every instruction
#   JOBS=        (nproc)   children at a time
#   FROM= TO=              the part of the path swept, as instruction counts
#   CASES=       (*)       a gtest filter on the passes: ExpandedMemoryTimer, DiskSwappingKeyboard ...
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" realpc_tests >/dev/null
export QUILLBOX_SWEEP_STRIDE="${STRIDE:-1}" QUILLBOX_SWEEP_PHASE=0 QUILLBOX_SWEEP_RESIDENT="${RESIDENT:-1}"
export QUILLBOX_SWEEP_JOBS="${JOBS:-$(nproc)}"
[[ -n "${FROM:-}" ]] && export QUILLBOX_SWEEP_FROM="$FROM"
[[ -n "${TO:-}" ]] && export QUILLBOX_SWEEP_TO="$TO"
exec "$build/tests/realpc_tests" --gtest_filter="*InterruptSweep*${CASES:-}*"
