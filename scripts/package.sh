#!/usr/bin/env bash
# Builds the Debian package of quillbox (the program and its manual page) in build/ and prints
# its path. Install it with: sudo dpkg -i build/quillbox_*.deb (or sudo apt install ./build/...).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh"
if [[ ! -f "$top/build/build.ninja" ]]; then
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$top/build" quillbox man_page >&2
(cd "$top/build" && cpack -G DEB >&2)
ls -t "$top"/build/quillbox_*.deb | head -n 1
